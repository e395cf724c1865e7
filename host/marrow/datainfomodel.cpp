/*
 * Keeps the settings as one JSON object, loaded once at construction and written out whole on each
 * save. The typed accessors go through value() and save(), which take the mutex, and byte arrays
 * pass through base64 on the way. When nothing could be loaded the object starts empty, and
 * getters return zero, false or empty bytes until something is saved.
 */
#include "datainfomodel.h"

#include "wholefile.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMarrow)

namespace {

// These are the key names inside the settings file; renaming one makes the value already stored
// under it unreachable.
const QString g_offset = QStringLiteral("tessaryOffset");
const QString g_prefetchIds = QStringLiteral("tessaryPrefetchIds");
const QString g_initParameters = QStringLiteral("tessaryInitParameters");
const QString g_capacity = QStringLiteral("tessaryCapacity");
const QString g_useCapacity = QStringLiteral("tessaryUseCapacity");
const QString g_enablePassword = QStringLiteral("tessaryEnablePassword");

} // namespace

DataInfoModel::DataInfoModel(const QString& filePath)
    : m_filePath(filePath)
{
    QFile file(filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMarrow) << "cannot read the settings" << filePath << file.errorString();
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON with an array at its root is refused too, since settings are looked up by key.
    if (!doc.isObject()) {
        qCWarning(lcMarrow) << "ignoring unreadable settings" << filePath << error.errorString();
        return;
    }
    m_values = doc.object();
}

QJsonValue DataInfoModel::value(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    // A missing key gives an undefined value, which the typed getters turn into 0, false or empty
    // bytes.
    return m_values.value(key);
}

void DataInfoModel::save(const QString& key, const QJsonValue& value)
{
    // The lock covers the file write as well, so two saves cannot reach the disk in the wrong
    // order and leave the older state there.
    QMutexLocker locker(&m_mutex);
    m_values.insert(key, value);
    // Whole or not at all: settings cut short would not be read back.
    const QString failure = WholeFile::write(m_filePath, QJsonDocument(m_values).toJson(QJsonDocument::Compact));
    // After a failed write the new value stays in memory: getters return it, and the next
    // successful save writes it along.
    if (!failure.isEmpty())
        qCWarning(lcMarrow).noquote() << "cannot write the settings" << m_filePath << failure;
}

// Byte values are kept as base64 so any bytes survive the JSON file.
QByteArray DataInfoModel::bytes(const QString& key) const
{
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing. A key never saved and one
    // saved empty both read as empty bytes.
    return QByteArray::fromBase64(value(key).toString().toLatin1());
}

void DataInfoModel::saveBytes(const QString& key, const QByteArray& bytes)
{
    save(key, QString::fromLatin1(bytes.toBase64()));
}

qint64 DataInfoModel::tessaryOffset() const
{
    // toInteger() keeps all 64 bits; going through a double would turn 9007199254740993 into
    // 9007199254740992.
    return value(g_offset).toInteger();
}

void DataInfoModel::saveTessaryOffset(qint64 offset)
{
    save(g_offset, offset);
}

QByteArray DataInfoModel::tessaryPrefetchIds() const
{
    return bytes(g_prefetchIds);
}

void DataInfoModel::saveTessaryPrefetchIds(const QByteArray& ids)
{
    saveBytes(g_prefetchIds, ids);
}

QByteArray DataInfoModel::tessaryInitParameters() const
{
    return bytes(g_initParameters);
}

void DataInfoModel::saveTessaryInitParameters(const QByteArray& parameters)
{
    saveBytes(g_initParameters, parameters);
}

qint64 DataInfoModel::tessaryCapacity() const
{
    return value(g_capacity).toInteger();
}

void DataInfoModel::saveTessaryCapacity(qint64 capacity)
{
    save(g_capacity, capacity);
}

qint64 DataInfoModel::tessaryUseCapacity() const
{
    return value(g_useCapacity).toInteger();
}

void DataInfoModel::saveTessaryUseCapacity(qint64 used)
{
    save(g_useCapacity, used);
}

bool DataInfoModel::tessaryEnablePassword() const
{
    // Only a JSON true counts: a missing key or the text "true" reads as false.
    return value(g_enablePassword).toBool();
}

void DataInfoModel::saveTessaryEnablePassword(bool enable)
{
    save(g_enablePassword, enable);
}
