#include "gldriverpin.h"

#include <QCoreApplication>
#include <QTest>

#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>

// The sanitizer build's demo keeps GL drivers loaded as the application
// ends, so that what a driver holds to the end is no leak. A module named
// like a driver stands in for one.
class tst_GlDriverPin : public QObject
{
    Q_OBJECT

private slots:
    void driverStaysLoadedPastTheApplication();
};

void tst_GlDriverPin::driverStaysLoadedPastTheApplication()
{
    const char* path = STANDIN_DRIVER;
    QVERIFY(!dlopen(path, RTLD_LAZY | RTLD_NOLOAD));
    void* driver = nullptr;
    {
        int argc = 1;
        char name[] = "tst_gldriverpin";
        char* argv[] = {name, nullptr};
        const QCoreApplication app(argc, argv);
        driver = dlopen(path, RTLD_LAZY);
        QVERIFY2(driver, dlerror());
    }
    // Closed once the application has gone, as Mesa closes it with the display.
    QCOMPARE(dlclose(driver), 0);
    QVERIFY(dlopen(path, RTLD_LAZY | RTLD_NOLOAD));
    QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
}

QTEST_APPLESS_MAIN(tst_GlDriverPin)
#include "tst_gldriverpin.moc"
