#pragma once

#include "qconsolelistener.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class NotificationCenter;

// The program's controller: dispatches the commands read from standard
// input, shows and withdraws notifications, and writes the user's answers to
// standard error.
class Reminder final : public QObject
{
    Q_OBJECT

public:
    // Starts the reader and, for the first controller, installs the delegate
    // on the given centre.
    explicit Reminder(NotificationCenter* center);
    ~Reminder() override;

    // The program's controller on the process's notification centre.
    static Reminder* instance();

    void init();
    // Withdraws every delivered notification and stops the reader.
    void release();

    // Writes one reply line: {"data": info, "key": action}.
    void action(const QString& action, const QVariantMap& info);

    void showMessage(const QString& title, const QString& subTitle, const QVariantMap& info);
    // All of the program's notifications when accountId is 0.
    void removeDeliveredNotifications(qint64 accountId);
    void removeDeliveredNotifications(qint64 accountId, const QString& remindId);

public slots:
    void onNewLine(const QString& newLine);

private:
    QString text(const char* id) const { return texts.value(QLatin1String(id)); }
    // Withdraws each delivered notification whose info matches; center is set.
    void removeDeliveredWhere(const std::function<bool(const QVariantMap&)>& matches);

    QConsoleListener listener;
    // Button and menu titles by text id, set by the host.
    QHash<QString, QString> texts;
    QPointer<NotificationCenter> center;
};
