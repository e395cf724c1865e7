/*
 * Carries an unfinished line from one chunk to the next in pending, while discarding marks a line
 * whose remaining bytes are dropped. feed() finds the line feeds and append() enforces the cap;
 * finish() belongs after the last chunk, to collect a line that had no line feed.
 */
#include "linesplitter.h"

#include <QtGlobal>

#include <cstring>
#include <utility>

LineSplitter::LineSplitter(qsizetype maxLineBytes)
    : maxLineBytes(maxLineBytes)
{
}

bool LineSplitter::feed(const char* data, qsizetype size, const std::function<void(const QByteArray&)>& onLine)
{
    const char* const end = data + size;
    while (data < end) {
        const auto* feed = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
        if (!feed) {
            append(data, end - data);
            break;
        }
        append(data, feed - data);
        data = feed + 1;
        // The line feed ends an over-long line too; it is no empty line.
        if (std::exchange(discarding, false))
            continue;
        if (pending.isEmpty())
            return false;
        onLine(std::exchange(pending, QByteArray()));
    }
    return true;
}

QByteArray LineSplitter::finish()
{
    discarding = false;
    return std::exchange(pending, QByteArray());
}

void LineSplitter::append(const char* data, qsizetype size)
{
    if (discarding || size == 0)
        return;
    // Subtracting avoids an overflowing sum: with a cap of 10 and 8 bytes pending, 2 more fit and
    // 3 do not.
    if (size > maxLineBytes - pending.size()) {
        qWarning("reminder: a command line longer than %lld bytes was discarded", qlonglong(maxLineBytes));
        pending = QByteArray();
        discarding = true;
        return;
    }
    pending.append(data, size);
}
