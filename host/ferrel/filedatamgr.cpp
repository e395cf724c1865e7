/*
 * Passes duplicating, deleting and saving of records on to Ferrel and makes plain record copies
 * itself.
 */
#include "filedatamgr.h"

#include "ferrel.h"

FileDataMgr::FileDataMgr(Ferrel* ferrel)
    : m_ferrel(ferrel)
{
}

FileDataPtr FileDataMgr::copyFile(const FileDataPtr& record)
{
    if (!record)
        return {};
    FileDataPtr copy(new FileData);
    copy->copyFactsFrom(*record);
    // Set apart from the copied facts, so the copy starts in the original's state.
    copy->setFileState(record->fileState());
    return copy;
}

FileDataPtr FileDataMgr::duplicateFile(const FileDataPtr& record, const QString& newFileId)
{
    return m_ferrel->duplicateFile(record, newFileId);
}

void FileDataMgr::deleteFiles(const QList<FileDataPtr>& records, bool deleteLocal)
{
    // Without deleteLocal nothing happens.
    if (deleteLocal)
        m_ferrel->deleteLocalCopies(records);
}

void FileDataMgr::saveFileInfos(const QList<FileDataPtr>& records)
{
    m_ferrel->saveFileInfos(records);
}
