/*
 * Hands both commands to Ferrel, which queues them on its transfer thread and does not wait for
 * them.
 */
#include "fileservicecmd.h"

#include "ferrel.h"

FileServiceCmd::FileServiceCmd(Ferrel* ferrel)
    : m_ferrel(ferrel)
{
}

void FileServiceCmd::duplicateFiles(const QStringList& fileIds, DuplicateCompletion completion)
{
    m_ferrel->duplicateFiles(fileIds, std::move(completion));
}

void FileServiceCmd::deleteFiles(const QStringList& fileIds)
{
    m_ferrel->deleteStoredFiles(fileIds);
}
