#pragma once

#include "ferrel_export.h"

#include "filedata.h"

class Ferrel;

// Starts downloads of stored files into the account's download folder.
class FERREL_EXPORT DownloadFileMgr final
{
public:
    explicit DownloadFileMgr(Ferrel* ferrel);

    // False when the record names no stored file. A file already being
    // downloaded is not fetched twice.
    bool download(const FileDataPtr& record, bool isSource, int downloadType);

private:
    Ferrel* m_ferrel;
};
