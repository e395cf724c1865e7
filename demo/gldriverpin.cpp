#include "gldriverpin.h"

#include <QByteArrayList>
#include <QCoreApplication>

#include <dlfcn.h>
#include <link.h>

namespace {

int collectDriver(dl_phdr_info* info, size_t, void* drivers)
{
    const QByteArray name(info->dlpi_name);
    if (name.endsWith("_dri.so"))
        static_cast<QByteArrayList*>(drivers)->append(name);
    return 0;
}

// Post routines run as the application ends, before Qt deletes its platform
// and with it the display.
void pinAtTheEnd()
{
    qAddPostRoutine(GlDriverPin::pinLoaded);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(pinAtTheEnd)

void GlDriverPin::pinLoaded()
{
    // Opened after the walk: dlopen takes the loader's locks in the other
    // order, so inside the walk it could deadlock with another thread's.
    QByteArrayList drivers;
    dl_iterate_phdr(collectDriver, &drivers);
    for (const QByteArray& driver : std::as_const(drivers))
        dlopen(driver.constData(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
