#pragma once

#include "notificationcenterdelegate.h"

class Reminder;

// Turns each gesture on a notification into a reply line and withdraws the
// notification where the gesture closes it.
class ReminderDelegate final : public NotificationCenterDelegate
{
public:
    // Does not own the controller.
    explicit ReminderDelegate(Reminder* reminder);

    Reminder* controller() const { return reminder; }

    void didActivateNotification(NotificationCenter* center, const UserNotification& notification) override;
    void didDismissAlert(NotificationCenter* center, const UserNotification& notification) override;

private:
    Reminder* reminder;
};
