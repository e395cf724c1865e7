/*
 * Turns a Qt log message into bytes ended by a line feed and writes them to the stream its type
 * selects.
 */
#include "messagehandler.h"

#include <cstdio>

QByteArray messageLine(QtMsgType type, const QMessageLogContext& context, const QString& message,
                       const QTime& time)
{
    if (message.trimmed().isEmpty())
        return {};
    QByteArray line;
    if (type != QtWarningMsg) {
        line = time.toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
        // Null when the build records no log context, as Qt's release builds do by default; the
        // prefix is then the time alone.
        if (context.function)
            line += context.function;
        line += ' ';
    }
    line += message.toUtf8();
    line += '\n';
    return line;
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = messageLine(type, context, message, QTime::currentTime());
    if (line.isEmpty())
        return;
    // One write per line keeps lines from different threads whole.
    FILE* stream = type == QtWarningMsg ? stderr : stdout;
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    // A piped stdout is buffered in blocks, so without the flush its reader would see lines late.
    std::fflush(stream);
}
