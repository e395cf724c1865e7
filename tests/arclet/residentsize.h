#pragma once

// Resident memory of this process, for the gzip bomb test and benchmark.

#include <QByteArray>
#include <QFile>

// A size field of /proc/self/status ("VmRSS", "VmHWM") in bytes, or -1.
inline qint64 residentBytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak: the kernel sets VmHWM back to the current VmRSS.
inline bool resetPeakResidentSize()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}
