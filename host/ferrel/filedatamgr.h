#pragma once

#include "ferrel_export.h"

#include "filedata.h"

#include <QList>

class Ferrel;

// The account's local file records.
class FERREL_EXPORT FileDataMgr final
{
public:
    explicit FileDataMgr(Ferrel* ferrel);

    // A new record of the same stored file; null for a null record.
    FileDataPtr copyFile(const FileDataPtr& record);
    // The record of a copy stored under newFileId; its local copy is made
    // when the original has one.
    FileDataPtr duplicateFile(const FileDataPtr& record, const QString& newFileId);
    // Deletes the local copies the account downloaded (never a file the
    // user uploaded from elsewhere).
    void deleteFiles(const QList<FileDataPtr>& records, bool deleteLocal);
    // Remembers the records of a started upload, so their stored files are
    // known to have a local copy.
    void saveFileInfos(const QList<FileDataPtr>& records);

private:
    Ferrel* m_ferrel;
};
