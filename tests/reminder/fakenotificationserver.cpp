/*
 * Stands in for the desktop's notification service on a D-Bus connection, so that tests can see
 * what a client sent and decide what it gets back. Once registerOn has published the object, each
 * Notify call is recorded with its arguments and decoded image, and its id stays open until the
 * client or the test closes it. The capabilities can be changed to alter the answer to clients,
 * and reset returns the records and capabilities to their starting state between tests.
 */
#include "fakenotificationserver.h"

#include <QDBusArgument>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// The reason the notification specification gives for a notification closed by a CloseNotification
// call.
constexpr uint ClosedByCall = 3;

const QStringList DefaultCapabilities = {QStringLiteral("actions"), QStringLiteral("body"),
                                         QStringLiteral("body-markup"), QStringLiteral("inline-reply"),
                                         QStringLiteral("persistence")};
} // namespace

FakeNotificationServer::FakeNotificationServer(QObject* parent)
    : QObject(parent)
    , capabilities(DefaultCapabilities)
{
}

// The object goes up before the name, so a client that sees the service appear can call it at
// once. False if either step fails, for instance when the name is already taken.
bool FakeNotificationServer::registerOn(QDBusConnection bus)
{
    return bus.registerObject(Path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
           && bus.registerService(Service);
}

void FakeNotificationServer::unregisterFrom(QDBusConnection bus)
{
    bus.unregisterService(Service);
    bus.unregisterObject(Path);
}

// The id counter is not set back, so a late close for an earlier notification cannot hit a new
// one.
void FakeNotificationServer::reset()
{
    capabilities = DefaultCapabilities;
    shown.clear();
    closeRequests.clear();
    open.clear();
    capabilityRequests = 0;
}

// Acts for the user or the desktop. The signal goes out even if the id is not open, unlike in
// CloseNotification.
void FakeNotificationServer::close(uint id, uint reason)
{
    open.remove(id);
    emit NotificationClosed(id, reason);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    ++capabilityRequests;
    return capabilities;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout)
{
    Shown notification;
    notification.id = nextId++;
    notification.appName = appName;
    notification.replacesId = replacesId;
    notification.appIcon = appIcon;
    notification.summary = summary;
    notification.body = body;
    notification.actions = actions;
    notification.hints = hints;
    notification.expireTimeout = expireTimeout;
    const QVariant imageHint = hints.value(QStringLiteral("image-data"));
    // Over D-Bus the image arrives as a structure still to be unpacked, and its fields must be
    // read in the order they were sent. Without such a hint the image stays null.
    if (imageHint.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = imageHint.value<QDBusArgument>();
        int width = 0, height = 0;
        QByteArray data;
        argument.beginStructure();
        argument >> width >> height >> notification.imageRowStride >> notification.imageHasAlpha
            >> notification.imageBitsPerSample >> notification.imageChannels >> data;
        argument.endStructure();
        // The data must cover all rows: a stride of 8 and a height of 2 need 16 bytes. The widened
        // product cannot overflow an int. QImage only refers to the buffer, which ends with this
        // block, hence the copy.
        if (width > 0 && height > 0 && data.size() >= qsizetype(notification.imageRowStride) * height)
            notification.image = QImage(reinterpret_cast<const uchar*>(data.constData()), width, height,
                                        notification.imageRowStride, QImage::Format_RGBA8888)
                                     .copy();
    }
    shown.append(notification);
    open.insert(notification.id);
    return notification.id;
}

// Each request is recorded, even for an unknown id, but only an open one is signalled: closing
// twice gives two records and one signal.
void FakeNotificationServer::CloseNotification(uint id)
{
    closeRequests.append(id);
    if (open.remove(id))
        emit NotificationClosed(id, ClosedByCall);
}

// Qt sends the return value as the first D-Bus result and the reference parameters as the ones
// after it.
QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("parlo tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake notification server");
}
