#pragma once

#include "usernotification.h"

#include <QVariantMap>

// The info object the host attaches to a notification and gets back with
// every reply, and the copy of it a delivered notification carries.
namespace notification_info {
inline constexpr char MSG_TYPE[] = "msgType";
inline constexpr char CONTACTS_REQUEST[] = "contactsRequest";
inline constexpr char IS_OVERDUE_REMINDER[] = "isOverdueReminder";
inline constexpr char PHOTO_PATH[] = "photoPath";
inline constexpr char ACCOUNT_ID[] = "accountId";
inline constexpr char REMIND_ID[] = "remindId";
inline constexpr char REPLY[] = "reply";
inline constexpr int REMINDER_MSG_TYPE = 2005;

bool isOverdueReminder(const QVariantMap& info);

// A user-info dictionary holding the info object as indented JSON text.
QVariantMap storedUserInfo(const QVariantMap& info);
// The info object read back from a delivered notification; empty when its
// copy cannot be parsed.
QVariantMap readInfo(const UserNotification& notification);
} // namespace notification_info
