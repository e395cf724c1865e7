/*
 * Shows notifications through blocking D-Bus calls and turns the service's signals back into
 * delegate calls. deliverNotification() records each shown notification under the id the service
 * returned; the signal slots look that id up and ignore ids not in the list. Gestures are checked
 * against what the entry offered before they reach the delegate. An entry leaves the list through
 * a removal call, a close signal or the loss of the service, while an answer only marks it.
 */
#include "freedesktopnotificationcenter.h"

#include "notificationcenterdelegate.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDebug>

#include <utility>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// A hung service must not freeze the command channel for long.
constexpr int CallTimeoutMs = 5000;

// Close reasons of the NotificationClosed signal.
constexpr uint DismissedByUser = 2;

// Action keys: the service's own key for a click on the body and for the
// inline reply, ours for the buttons.
const QString DefaultAction = QStringLiteral("default");
const QString InlineReplyAction = QStringLiteral("inline-reply");
const QString ActionButtonAction = QStringLiteral("action");
const QString OtherButtonAction = QStringLiteral("other");
// The suffix is the title's index in alternateActionButtonTitles: "alternate-1" stands for the
// second title, and onActionInvoked() parses it back.
const QString AlternateActionPrefix = QStringLiteral("alternate-");

// Capabilities without which part of a notification cannot be offered; the
// inline reply's capability has the name of its action key.
const QString ActionsCapability = QStringLiteral("actions");

// The service's "image-data" hint: raw RGBA rows.
struct ImageData
{
    int width = 0;
    int height = 0;
    int rowStride = 0;
    // These last three defaults describe Format_RGBA8888, four channels of 8 bits. toImageData()
    // leaves them as they are, so another pixel format must change both places.
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

ImageData toImageData(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    ImageData imageData;
    imageData.width = rgba.width();
    imageData.height = rgba.height();
    imageData.rowStride = int(rgba.bytesPerLine());
    // This constructor copies the pixels, so the data outlives the local image.
    imageData.data = QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    return imageData;
}

// Error texts from the bus may hold line feeds, but a warning must stay one line on the reply
// channel.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

// Lets QVariant::fromValue() carry the struct in the hints map; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(ImageData)

QDBusArgument& operator<<(QDBusArgument& argument, const ImageData& image)
{
    // The members go out as (iiibiiay). Their order and types are the wire format, and operator>>
    // must read them in the same order.
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ImageData& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(const QDBusConnection& bus, QObject* parent)
    : NotificationCenter(parent)
    , bus(bus)
{
    // QtDBus can marshal the image hint only after this registration, so it comes before any call
    // that could carry one.
    qDBusRegisterMetaType<ImageData>();
    if (!this->bus.isConnected()) {
        qWarning("reminder: no D-Bus session bus, notifications will not be shown (%s)",
                 qPrintable(oneLine(this->bus.lastError().message())));
        return;
    }
    // Only the service's owner is heard: the connection matches these
    // signals against the current owner of the service name.
    this->bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
    this->bus.connect(Service, Path, Interface, QStringLiteral("NotificationReplied"), this,
                      SLOT(onNotificationReplied(uint, QString)));
    this->bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    auto* watcher = new QDBusServiceWatcher(Service, this->bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &FreedesktopNotificationCenter::onServiceOwnerChanged);

    // Asked once the signals and the watcher are connected, so that a service starting or changing
    // during this blocking call is still noticed.
    const QString error = refreshCapabilities();
    serviceMissing = !error.isEmpty();
    if (serviceMissing)
        qWarning("reminder: no desktop notification service on the session bus, notifications will not be "
                 "shown until one starts (%s)",
                 qPrintable(oneLine(error)));
}

// Callers take an empty result for success and anything else for the error text. A failed call
// leaves the earlier capabilities as they were.
QString FreedesktopNotificationCenter::refreshCapabilities()
{
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities")),
        QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return reply.errorMessage();
    // A reply without arguments gives an invalid variant here and so an empty set: only the body
    // click is then offered.
    const QStringList list = reply.arguments().value(0).toStringList();
    capabilities = QSet<QString>(list.cbegin(), list.cend());
    reportMissingCapabilities();
    return {};
}

// Standard error is the host's reply channel: each shortcoming is said once,
// not per notification or per service restart.
void FreedesktopNotificationCenter::reportMissingCapabilities()
{
    if (!capabilities.contains(ActionsCapability) && !reportedNoActions) {
        reportedNoActions = true;
        qWarning("reminder: the desktop notification service shows no buttons (no \"actions\" capability), "
                 "notifications will have none");
    }
    if (!capabilities.contains(InlineReplyAction) && !reportedNoInlineReply) {
        reportedNoInlineReply = true;
        qWarning("reminder: the desktop notification service takes no inline replies (no \"inline-reply\" "
                 "capability), chat notifications will offer no reply");
    }
}

// Builds the Notify call from the notification and the current capabilities, and adds an entry
// only once the service has returned an id. A failed delivery is not reported to the caller; it
// shows only as a missing entry in deliveredNotifications().
void FreedesktopNotificationCenter::deliverNotification(const UserNotification& notification)
{
    if (!bus.isConnected())
        return;
    Delivered entry{notification};

    // The body click is no button: services that show none may still report it.
    QStringList actions{DefaultAction, QString()};
    // Kept in the entry so that onActionInvoked() can ignore button keys for a notification shown
    // without buttons.
    entry.offersButtons = capabilities.contains(ActionsCapability);
    // Actions travel as a flat list of key and label pairs, so each addition must append two
    // strings: a first alternate title "Later" adds "alternate-0" and "Later".
    if (entry.offersButtons) {
        // With a reply button the action button is the reply; a service
        // without inline replies gets neither.
        if (notification.hasReplyButton) {
            entry.offersReply = capabilities.contains(InlineReplyAction);
            if (entry.offersReply)
                actions << InlineReplyAction << QString();
        } else if (notification.hasActionButton) {
            actions << ActionButtonAction << notification.actionButtonTitle;
        }
        if (notification.otherButtonTitle)
            actions << OtherButtonAction << *notification.otherButtonTitle;
        for (qsizetype i = 0; i < notification.alternateActionButtonTitles.size(); ++i)
            actions << AlternateActionPrefix + QString::number(i) << notification.alternateActionButtonTitles.at(i);
    }

    QVariantMap hints;
    // The notification stays until this program withdraws it, as every
    // gesture's reply decides whether it goes.
    hints.insert(QStringLiteral("resident"), true);
    // The urgency hint is a byte, with 2 for critical; a plain int would go out under another
    // D-Bus type.
    if (notification.ignoresDoNotDisturb)
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    if (!notification.contentImage.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(toImageData(notification.contentImage)));

    // Message texts are the users' own: never let them pass for markup.
    const QString body = capabilities.contains(QStringLiteral("body-markup"))
                             ? notification.subtitle.toHtmlEscaped()
                             : notification.subtitle;

    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // Notify fixes this order: application name, id to replace (0 for a new notification), icon,
    // summary, body, actions, hints and timeout, where -1 leaves the expiry to the service. The
    // casts select the D-Bus types it expects.
    call << QCoreApplication::applicationName() << uint(0) << QString() << notification.title << body << actions
         << hints << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    // Only a reply holding a single unsigned 32-bit value is accepted, so constFirst() below has
    // an argument to read.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u")) {
        if (!serviceMissing)
            qDebug() << "notification not shown:" << reply.errorName() << reply.errorMessage();
        return;
    }
    entry.notification.identifier = reply.arguments().constFirst().toUInt();
    delivered.append(entry);
}

QList<UserNotification> FreedesktopNotificationCenter::deliveredNotifications() const
{
    QList<UserNotification> list;
    list.reserve(delivered.size());
    for (const Delivered& entry : delivered)
        list.append(entry.notification);
    return list;
}

// Only the identifier is compared, so any copy of the notification will do. An id no longer
// listed, such as one the user has closed, costs no bus call.
void FreedesktopNotificationCenter::removeDeliveredNotification(const UserNotification& notification)
{
    const qsizetype index = indexOf(notification.identifier);
    if (index < 0)
        return;
    // Dropped before the call, so the NotificationClosed signal it causes finds no entry and ends
    // there.
    delivered.removeAt(index);
    closeOnService(notification.identifier);
}

void FreedesktopNotificationCenter::removeAllDeliveredNotifications()
{
    const QList<Delivered> all = std::exchange(delivered, {});
    for (const Delivered& entry : all)
        closeOnService(entry.notification.identifier);
}

// A failure is only logged, since both callers have already dropped the entry from the list.
void FreedesktopNotificationCenter::closeOnService(quint64 id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("CloseNotification"));
    call << uint(id);
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qDebug() << "notification" << id << "not withdrawn:" << reply.errorName() << reply.errorMessage();
}

// Gives -1 for an id that is not listed. Ids are shared by all programs using the service, so
// signals about foreign notifications can arrive here too.
qsizetype FreedesktopNotificationCenter::indexOf(quint64 id) const
{
    for (qsizetype i = 0; i < delivered.size(); ++i) {
        if (delivered.at(i).notification.identifier == id)
            return i;
    }
    return -1;
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey)
{
    using Type = UserNotification::ActivationType;
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    // This reference must not be used after activate() or dismiss(), as the delegate may remove
    // the entry.
    const UserNotification& notification = delivered.at(index).notification;

    // Only a button that was offered counts.
    if (actionKey == DefaultAction) {
        activate(index, Type::ContentsClicked, UserNotification::ActionButtonIndex);
    } else if (!delivered.at(index).offersButtons) {
        return;
    } else if (actionKey == ActionButtonAction) {
        // Mirrors deliverNotification(): with a reply button the action button was not sent, so
        // its key does not count.
        if (notification.hasActionButton && !notification.hasReplyButton)
            activate(index, Type::ActionButtonClicked, UserNotification::ActionButtonIndex);
    } else if (actionKey == OtherButtonAction) {
        // This button counts as a dismissal for the delegate, but the entry stays listed until it
        // is withdrawn or closed.
        if (notification.otherButtonTitle)
            dismiss(index);
    } else if (actionKey.startsWith(AlternateActionPrefix)) {
        bool ok = false;
        // "alternate-1" gives 1 and needs at least two titles; "alternate-", "alternate-x" and
        // "alternate--1" activate nothing.
        const int entry = QStringView(actionKey).mid(AlternateActionPrefix.size()).toInt(&ok);
        if (ok && entry >= 0 && entry < notification.alternateActionButtonTitles.size())
            activate(index, Type::AdditionalActionClicked, entry);
    }
    // The inline reply arrives as NotificationReplied.
}

void FreedesktopNotificationCenter::onNotificationReplied(uint id, const QString& text)
{
    const qsizetype index = indexOf(id);
    if (index >= 0 && delivered.at(index).offersReply)
        activate(index, UserNotification::ActivationType::Replied, UserNotification::ActionButtonIndex, text);
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint reason)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    // Already gone from the service: the list drops it before the delegate
    // hears of it, so nothing asks the service to close it again.
    const Delivered entry = delivered.takeAt(index);
    // An expiry or a close requested by a program drops the entry without a word to the delegate.
    if (reason == DismissedByUser && !entry.answered) {
        if (NotificationCenterDelegate* receiver = delegate())
            receiver->didDismissAlert(this, entry.notification);
    }
}

void FreedesktopNotificationCenter::activate(qsizetype index, UserNotification::ActivationType type,
                                             qint64 alternateActionIndex, const QString& response)
{
    // The flag is set on the stored entry, the gesture's details on a copy, so the list keeps the
    // notification as delivered. The copy also survives if the delegate removes the entry, after
    // which this reference is invalid.
    Delivered& entry = delivered[index];
    entry.answered = true;
    UserNotification notification = entry.notification;
    notification.activationType = type;
    notification.alternateActionIndex = alternateActionIndex;
    notification.response = response;
    if (NotificationCenterDelegate* receiver = delegate())
        receiver->didActivateNotification(this, notification);
}

void FreedesktopNotificationCenter::dismiss(qsizetype index)
{
    // Marked before the delegate runs, so a later close by the user does not report the dismissal
    // twice.
    delivered[index].answered = true;
    const UserNotification notification = delivered.at(index).notification;
    if (NotificationCenterDelegate* receiver = delegate())
        receiver->didDismissAlert(this, notification);
}

// A starting service has an empty old owner and an ending one an empty new owner. A direct
// replacement has both set and runs both blocks: the list is cleared, then the new service is
// asked for its capabilities.
void FreedesktopNotificationCenter::onServiceOwnerChanged(const QString&, const QString& oldOwner,
                                                          const QString& newOwner)
{
    // Notifications do not outlive the service that showed them, and a new
    // one hands out its ids afresh.
    if (!oldOwner.isEmpty()) {
        qDebug() << "notification service gone," << delivered.size() << "notifications dropped";
        delivered.clear();
        serviceMissing = true;
    }
    if (!newOwner.isEmpty()) {
        const QString error = refreshCapabilities();
        serviceMissing = !error.isEmpty();
        if (!serviceMissing)
            qDebug() << "notification service started, capabilities:" << capabilities.values();
        else
            qDebug() << "notification service started but unusable:" << error;
    }
}
