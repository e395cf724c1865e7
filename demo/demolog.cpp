#include "demolog.h"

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
    bool taken = false;
    if (context.category) {
        const QByteArrayView category(context.category);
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
