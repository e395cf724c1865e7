#pragma once

#include "ferrel_export.h"

#include <QMutex>
#include <QSet>
#include <QString>

// The file ids of uploads being started.
class FERREL_EXPORT FileTransferMgr final
{
public:
    void addFileId(const QString& fileId);
    bool containsFileId(const QString& fileId) const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_fileIds;
};
