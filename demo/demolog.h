#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The demo host's message log. A new user sees warnings and errors only;
// --verbose, or QT_LOGGING_RULES for single categories, brings back the
// modules' debug and info lines. While a DemoLog lives, it also hands a
// command what one library logs, so the command can report it.
class DemoLog final
{
public:
    // Runs on the thread that logs; must not log itself. True takes the
    // message over (the command reports it in its own words), false lets
    // it through as well.
    using Listener = std::function<bool(QtMsgType type, const QString& message)>;

    // Before the application exists, so the rules hold from its first line.
    static void install(bool verbose);

    // Hears the category and its sub-categories.
    DemoLog(const char* category, Listener listener);
    ~DemoLog();

    DemoLog(const DemoLog&) = delete;
    DemoLog& operator=(const DemoLog&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    const QByteArray m_category;
    const Listener m_listener;
};
