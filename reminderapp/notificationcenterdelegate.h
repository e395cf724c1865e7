#pragma once

class NotificationCenter;
struct UserNotification;

// Receives the user's gestures on delivered notifications, on the main
// thread. The notification handed over is a copy carrying the gesture.
class NotificationCenterDelegate
{
public:
    virtual ~NotificationCenterDelegate() = default;

    // A click on the body, a sent reply, the action button or a menu entry.
    virtual void didActivateNotification(NotificationCenter* center,
                                         const UserNotification& notification) = 0;
    // The user closed the notification, with its other button or otherwise.
    virtual void didDismissAlert(NotificationCenter* center, const UserNotification& notification) = 0;
};
