/*
 * Creates the account's folder and then opens its database, once, in the constructor; a failure is
 * logged and leaves the storage pointer null.
 */
#include "userstorageprovider.h"

#include <QDir>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQuarry)

namespace storage {

UserStorageProvider::UserStorageProvider(const QString& directory)
    : m_directory(directory)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(directory)) {
        qCWarning(lcQuarry) << "cannot create the account folder" << directory;
        return;
    }
    QString error;
    m_tessaryStorage = TessaryStorage::open(QDir(directory).filePath(QStringLiteral("tessary.db")), &error);
    if (!m_tessaryStorage)
        qCWarning(lcQuarry) << "cannot open the drive store in" << directory << error;
}

QString UserStorageProvider::directory() const
{
    return m_directory;
}

QSharedPointer<TessaryStorage> UserStorageProvider::tessaryStorage() const
{
    // The copy shares ownership, so the storage lives until its last holder lets go.
    return m_tessaryStorage;
}

} // namespace storage
