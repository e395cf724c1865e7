/*
 * Passes each download request on to Ferrel, which queues the work on its transfer thread.
 */
#include "downloadfilemgr.h"

#include "ferrel.h"

DownloadFileMgr::DownloadFileMgr(Ferrel* ferrel)
    : m_ferrel(ferrel)
{
}

bool DownloadFileMgr::download(const FileDataPtr& record, bool isSource, int downloadType)
{
    Q_UNUSED(isSource)
    Q_UNUSED(downloadType)
    return m_ferrel->download(record);
}
