/*
 * Packs the host's info object into a notification as JSON text under one key and unpacks it
 * later.
 */
#include "notificationinfo.h"

#include "jsonhelpers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace notification_info {

static const QString StoredInfoKey = QStringLiteral("info");

bool isOverdueReminder(const QVariantMap& info)
{
    // A missing or non-numeric type converts to 0, which differs from REMINDER_MSG_TYPE, so such
    // info is no reminder.
    return info.value(MSG_TYPE).toInt() == REMINDER_MSG_TYPE && info.value(IS_OVERDUE_REMINDER).toBool();
}

QVariantMap storedUserInfo(const QVariantMap& info)
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(info)).toJson(QJsonDocument::Indented);
    return {{StoredInfoKey, QString::fromUtf8(json)}};
}

QVariantMap readInfo(const UserNotification& notification)
{
    return jsonToMap(notification.userInfo.value(StoredInfoKey).toString().toUtf8());
}

} // namespace notification_info
