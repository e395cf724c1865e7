#pragma once

#include "corbel_export.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// Base of the host's file records: the facts of one file stored in the file
// service and its transfer state. Records are shared between the transfer
// threads and the GUI thread, so every accessor is thread-safe; a state
// change is signalled on the thread that made it.
class CORBEL_EXPORT BaseFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString fileId READ fileId CONSTANT)
    Q_PROPERTY(qint64 size READ size CONSTANT)
    Q_PROPERTY(int fileState READ fileState NOTIFY fileStateChanged)

public:
    explicit BaseFile(QObject* parent = nullptr);
    ~BaseFile() override;

    // Empty until the file service knows the file.
    QString fileId() const;
    void setFileId(const QString& fileId);
    // The file's own transfer key.
    QByteArray aesKey() const;
    void setAesKey(const QByteArray& key);
    QByteArray fileMd5() const;
    void setFileMd5(const QByteArray& md5);
    qint64 size() const;
    void setSize(qint64 size);

    // Transfer state; its values belong to the file-transfer library.
    int fileState() const;
    void setFileState(int state);

signals:
    void fileStateChanged(int fileState);

protected:
    mutable QMutex m_mutex;

private:
    QString m_fileId;
    QByteArray m_aesKey;
    QByteArray m_md5;
    std::atomic<qint64> m_size{0};
    std::atomic_int m_state{0};
};
