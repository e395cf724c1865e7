/*
 * Turns lines of JSON from standard input into commands and carries them out on the notification
 * centre. onNewLine parses a line, checks its key and passes the data to showMessage, the texts
 * table or a removal method; answers leave through action. SetTexts has to come before a Show that
 * needs button titles, because text gives an empty string for an unknown id. The info stored in
 * each notification is what later removals and replies work from.
 */
#include "reminder.h"

#include "commandcode.h"
#include "jsonhelpers.h"
#include "notificationcenter.h"
#include "notificationinfo.h"
#include "reminderdelegate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These numbers are the keys the host sends, so renumbering one changes the protocol.
enum Command { Quit = 0, RemoveAccount = 1, Show = 2, SetTexts = 3, RemoveReminder = 4 };

constexpr int PhotoSize = 64;
// A contact photo is far smaller; a larger file is no photo to wait for.
constexpr qint64 MaxPhotoBytes = 32 * 1024 * 1024;

// Shared by the process but tied to the Reminder that created it, which alone deletes it.
ReminderDelegate* delegate = nullptr;

// A command key is an integral JSON number or a string of digits, within the
// range of int. Anything else (a word, null, a boolean, a list, a fraction, a
// number out of range) is no command at all rather than Qt's nearest int.
bool readCommandKey(const QVariant& value, int* key)
{
    // Both ends of int are exact in a double, so 2147483647 passes and 2147483648 is refused
    // before the cast, whose result would be undefined.
    constexpr double Min = std::numeric_limits<int>::min();
    constexpr double Max = std::numeric_limits<int>::max();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const double number = value.toDouble();
        if (number != std::trunc(number) || number < Min || number > Max)
            return false;
        *key = int(number);
        return true;
    }
    case QMetaType::QString: {
        // A failed conversion stores 0, which is also Quit, so the caller must test the result
        // before using key.
        bool ok = false;
        *key = value.toString().toInt(&ok);
        return ok;
    }
    default:
        return false;
    }
}

// The bytes of the photo file, when path names a regular file of at most
// MaxPhotoBytes. Anything else is never opened for reading, or read: a pipe
// would hold the program until a writer came, a device might never end.
QByteArray photoBytes(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxPhotoBytes)
        return {};
    // Not blocking, and checked again once open, as the path may have been
    // made a pipe meanwhile.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {};
    QByteArray bytes;
    QFile file;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxPhotoBytes
        && file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        bytes = file.read(qint64(st.st_size) + 1); // a byte more shows a file that grew
    // DontCloseHandle leaves the descriptor with this function, so the close below is the one that
    // frees it.
    file.close();
    ::close(fd);
    // For a file of 1000 bytes the read asks for 1001; getting them all means the file grew after
    // the size check, and the photo is given up.
    return bytes.size() > st.st_size ? QByteArray() : bytes;
}

// Gives a square picture with transparent corners. If the file cannot be read or decoded, the
// result is fully transparent but not null.
QImage circularPhoto(const QString& path)
{
    QImage photo(PhotoSize, PhotoSize, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, and the clip keeps the painter from ever covering
    // the corners.
    photo.fill(Qt::transparent);
    QPainter painter(&photo);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, PhotoSize, PhotoSize));
    painter.setClipPath(circle);
    QByteArray bytes = photoBytes(path);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Decoding straight to the small size spares a full-size decode of large
    // photos; the picture is stretched to the square either way.
    QImageReader reader(&buffer);
    reader.setScaledSize(QSize(PhotoSize, PhotoSize));
    const QImage source = reader.read();
    if (!source.isNull())
        painter.drawImage(QRect(0, 0, PhotoSize, PhotoSize), source);
    return photo;
}

} // namespace

Reminder::Reminder(NotificationCenter* center)
    : center(center)
{
    // A later controller leaves the installed delegate alone, so gestures keep going to the first
    // one.
    if (!delegate) {
        delegate = new ReminderDelegate(this);
        center->setDelegate(delegate);
    }
}

Reminder::~Reminder()
{
    // The centre does not own the delegate, so it is detached before the delete; otherwise the
    // centre would keep a dangling pointer. A delegate that someone else installed since is left
    // in place.
    if (delegate && delegate->controller() == this) {
        if (center && center->delegate() == delegate)
            center->setDelegate(nullptr);
        delete delegate;
        delegate = nullptr;
    }
}

Reminder* Reminder::instance()
{
    // The application object must exist before the first call, because the default centre becomes
    // its child. If that object is destroyed before this static, the guarded center pointer reads
    // as null in the destructor.
    static Reminder reminder(NotificationCenter::defaultCenter());
    return &reminder;
}

void Reminder::init()
{
    // The listener passes lines and quit through the event queue, so connecting before the event
    // loop runs loses nothing that was read earlier.
    connect(&listener, &QConsoleListener::newLine, this, &Reminder::onNewLine);
    connect(&listener, &QConsoleListener::quit, QCoreApplication::instance(), &QCoreApplication::quit);
}

void Reminder::release()
{
    if (center)
        center->removeAllDeliveredNotifications();
    // The listener's destructor calls this again, which does nothing once the thread has stopped.
    listener.quitThread();
}

void Reminder::action(const QString& action, const QVariantMap& info)
{
    QVariantMap reply;
    reply.insert(QLatin1String(command_code::COMMAND_DATA), info);
    reply.insert(QLatin1String(command_code::COMMAND_KEY), action);
    // The JSON is passed as an argument because a percent sign in a user's reply would be read as
    // a format directive if it were the format itself.
    qWarning("%s", mapToJson(reply).constData());
}

void Reminder::onNewLine(const QString& newLine)
{
    using namespace command_code;
    const QVariantMap command = jsonToMap(newLine.toUtf8());
    const auto keyIt = command.constFind(QLatin1String(COMMAND_KEY));
    int key = 0;
    // A line without a key must stop here: key starts at 0, and going on would end the program as
    // Quit.
    if (keyIt == command.cend() || !readCommandKey(*keyIt, &key))
        return;
    const QVariant data = command.value(QLatin1String(COMMAND_DATA));

    switch (key) {
    case Quit:
        QCoreApplication::quit();
        break;
    case RemoveAccount:
        // The data is the bare account id. A missing or non-numeric value converts to 0, which
        // stands for all accounts.
        removeDeliveredNotifications(data.toLongLong());
        break;
    case Show: {
        const QVariantMap message = data.toMap();
        showMessage(message.value(QLatin1String(DATA_TITLE)).toString(),
                    message.value(QLatin1String(DATA_SUB_TITLE)).toString(),
                    message.value(QLatin1String(DATA_INFO)).toMap());
        break;
    }
    case SetTexts: {
        const QVariantMap newTexts = data.toMap();
        // Merges into the table, so ids not named in this message keep their earlier titles.
        for (auto it = newTexts.cbegin(); it != newTexts.cend(); ++it)
            texts.insert(it.key(), it.value().toString());
        break;
    }
    case RemoveReminder: {
        const QVariantMap reminder = data.toMap();
        removeDeliveredNotifications(reminder.value(QLatin1String(DATA_ACCOUNT_ID)).toLongLong(),
                                     reminder.value(QLatin1String(notification_info::REMIND_ID)).toString());
        break;
    }
    default:
        break;
    }
}

void Reminder::showMessage(const QString& title, const QString& subTitle, const QVariantMap& info)
{
    using namespace notification_info;
    if (!center)
        return;
    UserNotification notification;
    notification.title = title;
    if (!subTitle.isEmpty())
        notification.subtitle = subTitle;

    const int msgType = info.value(QLatin1String(MSG_TYPE)).toInt();
    const bool contactsRequest = info.value(QLatin1String(CONTACTS_REQUEST)).toBool();
    // A type of 5, or a missing one read as 0, goes to the else branch and gets a reply button
    // unless it is a contacts request. REMINDER_MSG_TYPE, 2005, comes in here, where only an
    // overdue reminder gains buttons.
    if (contactsRequest || msgType >= 11) {
        if (isOverdueReminder(info)) {
            notification.hasActionButton = true;
            if (center->showsActionMenuWithActionButton()) {
                notification.actionButtonTitle = text("remind_mark_completed");
            } else {
                // Without room for both, completing moves to the other button. Its press closes
                // the notification and reaches didDismissAlert, which answers mark_completed for
                // an overdue reminder.
                notification.otherButtonTitle = text("remind_mark_completed");
                notification.actionButtonTitle = text("remind_later");
            }
            notification.alwaysShowAlternateActionMenu = true;
            notification.ignoresDoNotDisturb = true;
            notification.showsButtons = true;
            // The order must match MenuActions in the delegate, which looks the action up by
            // index: 1 is remind_in_an_hour in both lists.
            notification.alternateActionButtonTitles = {text("remind_in_5_mins"), text("remind_in_an_hour"),
                                                        text("remind_in_tomorrow"), text("remind_turn_off")};
        }
        // Any other such notification is plain: no buttons at all.
    } else {
        notification.hasReplyButton = true;
        notification.hasActionButton = true;
        notification.otherButtonTitle = text("mark_as_read");
    }

    const QString photoPath = info.value(QLatin1String(PHOTO_PATH)).toString();
    if (!photoPath.isEmpty())
        notification.contentImage = circularPhoto(photoPath);

    // The controller keeps no list of what it showed, so the account and reminder ids can be found
    // again only through this copy.
    notification.userInfo = storedUserInfo(info);
    center->deliverNotification(notification);
}

void Reminder::removeDeliveredNotifications(qint64 accountId)
{
    if (!center)
        return;
    // The filter below cannot express this case, as it would match only notifications whose own
    // account id is 0 or missing.
    if (accountId == 0) {
        center->removeAllDeliveredNotifications();
        return;
    }
    removeDeliveredWhere([accountId](const QVariantMap& info) {
        return info.value(QLatin1String(notification_info::ACCOUNT_ID)).toLongLong() == accountId;
    });
}

void Reminder::removeDeliveredNotifications(qint64 accountId, const QString& remindId)
{
    using namespace notification_info;
    // Unlike in the other overload, 0 does not mean all accounts here; an id below 1 withdraws
    // nothing.
    if (!center || accountId < 1)
        return;
    removeDeliveredWhere([accountId, &remindId](const QVariantMap& info) {
        return info.value(QLatin1String(ACCOUNT_ID)).toLongLong() == accountId
            && info.value(QLatin1String(REMIND_ID)).toString() == remindId;
    });
}

void Reminder::removeDeliveredWhere(const std::function<bool(const QVariantMap&)>& matches)
{
    const QList<UserNotification> delivered = center->deliveredNotifications();
    for (const UserNotification& notification : delivered) {
        // Info that cannot be parsed reads as an empty map with account id 0. Both callers ask for
        // a non-zero id, so such a notification stays.
        if (matches(notification_info::readInfo(notification)))
            center->removeDeliveredNotification(notification);
    }
}
