#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service for the tests: owns
// org.freedesktop.Notifications on the bus it is registered on, records what
// it is asked to show and close, and plays the user's gestures as the
// service's signals.
class FakeNotificationServer final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        // Decoded from the "image-data" hint, with its raw layout.
        QImage image;
        int imageRowStride = 0;
        int imageBitsPerSample = 0;
        int imageChannels = 0;
        bool imageHasAlpha = false;
    };

    explicit FakeNotificationServer(QObject* parent = nullptr);

    bool registerOn(QDBusConnection bus);
    void unregisterFrom(QDBusConnection bus);
    void reset();

    // What the service announces.
    QStringList capabilities;

    QList<Shown> shown;
    QList<uint> closeRequests;
    QSet<uint> open;
    int capabilityRequests = 0;

    // The user's gestures.
    void invokeAction(uint id, const QString& actionKey) { emit ActionInvoked(id, actionKey); }
    void reply(uint id, const QString& text) { emit NotificationReplied(id, text); }
    void close(uint id, uint reason);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationReplied(uint id, const QString& text);

private:
    uint nextId = 1;
};
