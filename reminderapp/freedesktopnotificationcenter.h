#pragma once

#include "notificationcenter.h"

#include <QDBusConnection>
#include <QList>
#include <QSet>
#include <QString>

// The notification centre over the desktop's notification service,
// org.freedesktop.Notifications on the session bus. The service cannot list
// what it shows, so the centre keeps the list of this process's notifications
// itself. Calls wait for the service's answer, with a time limit, so that
// withdrawals have reached it before the program ends.
class FreedesktopNotificationCenter final : public NotificationCenter
{
    Q_OBJECT

public:
    explicit FreedesktopNotificationCenter(const QDBusConnection& bus, QObject* parent = nullptr);

    void deliverNotification(const UserNotification& notification) override;
    QList<UserNotification> deliveredNotifications() const override;
    void removeDeliveredNotification(const UserNotification& notification) override;
    void removeAllDeliveredNotifications() override;
    bool showsActionMenuWithActionButton() const override { return true; }

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationReplied(uint id, const QString& text);
    void onNotificationClosed(uint id, uint reason);
    void onServiceOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    struct Delivered
    {
        UserNotification notification;
        bool offersButtons = false;
        bool offersReply = false;
        // Set once the user answered it: a close that follows an answer is
        // the service tidying up, not the user dismissing it.
        bool answered = false;
    };

    QString refreshCapabilities();
    void reportMissingCapabilities();
    void closeOnService(quint64 id);
    // Hands the gesture to the delegate; the entry may be gone afterwards.
    void activate(qsizetype index, UserNotification::ActivationType type, qint64 alternateActionIndex,
                  const QString& response = QString());
    void dismiss(qsizetype index);
    qsizetype indexOf(quint64 id) const;

    QDBusConnection bus;
    QSet<QString> capabilities;
    bool reportedNoActions = false;
    bool reportedNoInlineReply = false;
    // No usable service, which has been said: a notification it then cannot
    // show adds nothing to that.
    bool serviceMissing = false;
    QList<Delivered> delivered;
};
