#pragma once

#include "ferrel_export.h"

#include "filedata.h"

class Ferrel;

// Control of running uploads.
class FERREL_EXPORT UploadFileMgr final
{
public:
    explicit UploadFileMgr(Ferrel* ferrel);

    // Pauses an upload that is running, or resumes a paused one.
    bool pauseUpload(const QString& fileId, bool pause);
    // Ends the upload; its completion (unless cleared) reports ret 1, code 1.
    bool cancelUpload(const QString& fileId, const FileDataPtr& source, const FileDataPtr& thumbnail,
                      int cancelType);

private:
    Ferrel* m_ferrel;
};
