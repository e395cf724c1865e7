#pragma once

#include "usernotification.h"

#include <QList>
#include <QObject>

class NotificationCenterDelegate;

// The process's user-notification centre: shows notifications, lists those
// still shown, withdraws them, and reports the user's gestures to its
// delegate on the main thread. It reports no errors: a notification it cannot
// show is simply not delivered.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The centre of this process, created on first use as a child of the
    // application object.
    static NotificationCenter* defaultCenter();

    // Not owned.
    NotificationCenterDelegate* delegate() const { return m_delegate; }
    void setDelegate(NotificationCenterDelegate* delegate) { m_delegate = delegate; }

    virtual void deliverNotification(const UserNotification& notification) = 0;
    // This process's notifications still shown, in delivery order.
    virtual QList<UserNotification> deliveredNotifications() const = 0;
    virtual void removeDeliveredNotification(const UserNotification& notification) = 0;
    virtual void removeAllDeliveredNotifications() = 0;

    // Whether the centre shows the action button and the alternate-action
    // menu together. Older centres offer only the action button and the other
    // button, so the layout of a notification depends on it.
    virtual bool showsActionMenuWithActionButton() const = 0;

private:
    NotificationCenterDelegate* m_delegate = nullptr;
};
