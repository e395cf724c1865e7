#pragma once

#include <QByteArray>

#include <functional>

// Cuts the bytes read from standard input into command lines. Each chunk is
// scanned once, so a line that arrives in many reads costs no rescans. A line
// longer than the cap is dropped with one warning, and the bytes up to its
// line feed are discarded as they arrive instead of being kept.
class LineSplitter final
{
public:
    // The longest real command, a message with a photo path and its texts,
    // is a few kilobytes; this leaves ample room.
    static constexpr qsizetype DefaultMaxLineBytes = 16 * 1024 * 1024;

    explicit LineSplitter(qsizetype maxLineBytes = DefaultMaxLineBytes);

    // Hands every complete non-empty line of the chunk, without its line
    // feed, to onLine in order. Returns false at an empty line, which ends
    // the input: the bytes behind it are not looked at.
    bool feed(const char* data, qsizetype size, const std::function<void(const QByteArray&)>& onLine);

    // At the end of input: the last line if it had no line feed (empty when
    // there is none, or when it was over-long). Clears the splitter.
    QByteArray finish();

private:
    void append(const char* data, qsizetype size);

    qsizetype maxLineBytes;
    QByteArray pending;
    // The current line is over-long: its bytes are dropped up to its end.
    bool discarding = false;
};
