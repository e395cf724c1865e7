#pragma once

#include "ferrel_export.h"

#include <QMap>
#include <QStringList>

#include <functional>

class Ferrel;

// Commands to the file service about stored files.
class FERREL_EXPORT FileServiceCmd final
{
public:
    using DuplicateCompletion = std::function<void(const QMap<QString, QString>& newIds, int code)>;

    explicit FileServiceCmd(Ferrel* ferrel);

    // Copies stored files under new ids; the completion runs once, on the
    // transfer thread, with old id to new id and 0, or a non-zero code
    // when a file is not stored (the map then holds the copies made).
    void duplicateFiles(const QStringList& fileIds, DuplicateCompletion completion);
    void deleteFiles(const QStringList& fileIds);

private:
    Ferrel* m_ferrel;
};
