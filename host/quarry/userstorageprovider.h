#pragma once

#include "quarry_export.h"

#include "tessarystorage.h"

#include <QSharedPointer>
#include <QString>

namespace storage {

// The local store of one account, kept in the account's folder.
class QUARRY_EXPORT UserStorageProvider final
{
public:
    // Opens the account's database in directory (created when missing).
    explicit UserStorageProvider(const QString& directory);

    QString directory() const;
    // The drive's table; null when the database could not be opened. The
    // pointer may be kept by queued work past the account's lifetime.
    QSharedPointer<TessaryStorage> tessaryStorage() const;

private:
    QString m_directory;
    QSharedPointer<TessaryStorage> m_tessaryStorage;
};

} // namespace storage
