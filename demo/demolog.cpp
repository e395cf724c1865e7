#include "demolog.h"

#include "signalcleanup.h"

#include <QList>
#include <QLoggingCategory>
#include <QMutex>

namespace {

QtMessageHandler g_next = nullptr;
QMutex g_mutex;
QList<const DemoLog*> g_listeners;

} // namespace

void DemoLog::install(bool verbose)
{
    // Rules from QT_LOGGING_RULES (or QT_LOGGING_CONF) come later and win,
    // so a user can still turn single categories back on.
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    g_next = qInstallMessageHandler(&DemoLog::handle);
}

DemoLog::DemoLog(const char* category, Listener listener)
    : m_category(category)
    , m_listener(std::move(listener))
{
    QMutexLocker locker(&g_mutex);
    g_listeners.append(this);
}

DemoLog::~DemoLog()
{
    QMutexLocker locker(&g_mutex);
    g_listeners.removeOne(this);
}

void DemoLog::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt waits without end for work it hands to a thread that never started
    // (in Qt 6.4 the raster paint engine and the image conversions share out
    // large images to the global thread pool, which does not check that its
    // threads start), and a module would wait for its own thread's answer:
    // the command could only hang from here, so it ends, saying why. So
    // does a thread of the host's libraries that could not start. Short of
    // memory (ulimit -v) is the likely cause. Both end with the system's
    // reason in brackets.
    const QByteArrayView category(context.category ? context.category : "");
    if (message.startsWith(QLatin1String("QThread::start: Thread creation error"))
        || (category == "marrow" && message.startsWith(QLatin1String("cannot start the thread")))) {
        const qsizetype reason = message.lastIndexOf(QLatin1String(" ("));
        const QByteArray why = "parlo-demo: cannot go on: a thread could not be started"
            + (reason < 0 ? QByteArray() : message.mid(reason).toLocal8Bit()) + ", most likely for want of memory\n";
        SignalCleanup::endAtOnce(1, why.constData());
    }
    bool taken = false;
    if (context.category) {
        QMutexLocker locker(&g_mutex);
        for (const DemoLog* listener : std::as_const(g_listeners)) {
            const QByteArray& own = listener->m_category;
            // A library's category and its sub-categories ("quarry.sql").
            if (category.startsWith(own) && (category.size() == own.size() || category.at(own.size()) == '.'))
                taken = listener->m_listener(type, message) || taken;
        }
    }
    if (!taken && g_next)
        g_next(type, context, message);
}
