/*
 * Hands out one shared centre, a desktop notification service on the session bus, and builds a new
 * one if the old was destroyed.
 */
#include "notificationcenter.h"

#include "freedesktopnotificationcenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>

NotificationCenter* NotificationCenter::defaultCenter()
{
    static QPointer<NotificationCenter> center;
    if (!center)
        center = new FreedesktopNotificationCenter(QDBusConnection::sessionBus(),
                                                   QCoreApplication::instance());
    return center;
}
