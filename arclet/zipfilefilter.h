#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The caller's description of one archive job, shared with the library
// through a QSharedPointer. The host's own record may carry further members;
// these are the ones the archive service reads and writes.
struct ZipFileFilter
{
    // Called with kind 3 and the job's result code (see ZipResult).
    std::function<void(int kind, int resultCode)> finishCallback;
    std::function<void(qulonglong processedSize, qulonglong totalSize)> progressCallback;
    // Regular files, links and folders to pack.
    QStringList fileList;
    // The archive to write; the job's archive path is written back at its end.
    QString zipPath;
};

// Result codes of an archive job.
namespace ZipResult {
enum Code : int {
    Done = 0,
    Cancelled = 1,
    // The entries add up to more than MaxTotalSize; nothing was written.
    TooLarge = 2,
    // The archive file cannot be created or opened.
    CannotCreate = 3,
    // Writing the archive failed inside libzip: the result is this base plus
    // libzip's ZIP_ER_* code, so it can never be taken for codes 0 to 3.
    LibraryErrorBase = 100,
};

// 5 GiB: the largest total an archive job accepts.
constexpr quint64 MaxTotalSize = 5ULL * 1024 * 1024 * 1024;
} // namespace ZipResult
