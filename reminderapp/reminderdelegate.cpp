/*
 * Translates a gesture into an action name and sends it, with the info read back from the
 * notification, through Reminder::action. Overdue reminders take their own path on activation and
 * stay shown, while a reply, action button or body click removes other notifications. A dismissal
 * reports and removes either kind.
 */
#include "reminderdelegate.h"

#include "notificationcenter.h"
#include "notificationinfo.h"
#include "reminder.h"

#include <iterator>

namespace {
// These names go out as the key of a reply line, so the host depends on their exact spelling.
const QString Location = QStringLiteral("location");
const QString Reply = QStringLiteral("reply");
const QString MarkAsRead = QStringLiteral("mark_as_read");
const QString MarkCompleted = QStringLiteral("mark_completed");
// The entries of an overdue reminder's menu, in menu order.
const QString MenuActions[] = {QStringLiteral("remind_in_5_mins"), QStringLiteral("remind_in_an_hour"),
                               QStringLiteral("remind_in_tomorrow"), QStringLiteral("remind_turn_off")};
} // namespace

ReminderDelegate::ReminderDelegate(Reminder* reminder)
    : reminder(reminder)
{
}

void ReminderDelegate::didActivateNotification(NotificationCenter* center, const UserNotification& notification)
{
    using Type = UserNotification::ActivationType;
    QVariantMap info = notification_info::readInfo(notification);

    // An overdue reminder stays shown whatever the user chose; the host
    // withdraws it once the reminder is settled.
    if (notification_info::isOverdueReminder(info)) {
        if (notification.activationType == Type::ContentsClicked) {
            reminder->action(Location, info);
            return;
        }
        // ActionButtonIndex is the largest qint64 and fails the range test, so it is compared
        // separately. Index 1 sends remind_in_an_hour; -1 or 4 sends nothing.
        const qint64 index = notification.alternateActionIndex;
        if (index >= 0 && index < qint64(std::size(MenuActions)))
            reminder->action(MenuActions[index], info);
        else if (index == UserNotification::ActionButtonIndex)
            reminder->action(MarkCompleted, info);
        return;
    }

    switch (notification.activationType) {
    case Type::Replied:
        // An empty reply, or one to a contacts request, sends nothing, yet the notification is
        // still withdrawn.
        if (!notification.response.isEmpty()
            && !info.value(QLatin1String(notification_info::CONTACTS_REQUEST)).toBool()) {
            // The reply text travels inside the info object, next to the ids the host supplied.
            info.insert(QLatin1String(notification_info::REPLY), notification.response);
            reminder->action(Reply, info);
        }
        center->removeDeliveredNotification(notification);
        break;
    case Type::ActionButtonClicked:
        reminder->action(MarkAsRead, info);
        center->removeDeliveredNotification(notification);
        break;
    case Type::ContentsClicked:
        reminder->action(Location, info);
        center->removeDeliveredNotification(notification);
        break;
    case Type::None:
    case Type::AdditionalActionClicked:
        break;
    }
}

void ReminderDelegate::didDismissAlert(NotificationCenter* center, const UserNotification& notification)
{
    const QVariantMap info = notification_info::readInfo(notification);
    // Closing an overdue reminder counts as completing it.
    reminder->action(notification_info::isOverdueReminder(info) ? MarkCompleted : MarkAsRead, info);
    center->removeDeliveredNotification(notification);
}
