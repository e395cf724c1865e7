// The notification program's logic in process, over a notification centre of
// the test's own: the message lines, the JSON helpers, how a notification is
// built for either button layout, and the delegate's answers.
#include "jsonhelpers.h"
#include "linesplitter.h"
#include "messagehandler.h"
#include "notificationcenter.h"
#include "notificationcenterdelegate.h"
#include "notificationinfo.h"
#include "reminder.h"

#include <QtTest>

namespace {

// Runs the reminder logic without a desktop: a Reminder is built over a centre that only keeps
// lists, notifications go in through showMessage, and the tests compare what the centre holds.
// User gestures are played by calling the centre's delegate by hand with a notification whose
// activation fields the test has set. Answers to the host come out as warning messages, so
// QTest::ignoreMessage has to announce each expected one before the call that causes it. The line
// splitter, the JSON helpers and the log format are tested directly, with no centre at all.
class FakeCenter final : public NotificationCenter
{
public:
    // True puts "Done" on the action button with the menu beside it; false puts "Later" there and
    // moves "Done" to the other button. Tests that leave it alone run with the first layout.
    bool actionMenuWithActionButton = true;
    QList<UserNotification> shown;
    QList<quint64> removed;

    void deliverNotification(const UserNotification& notification) override
    {
        shown.append(notification);
        // The argument is const, so only the stored copy gets the identifier. Identifiers start at
        // 1 and are not reused after a removal, as lastId never goes back.
        shown.last().identifier = ++lastId;
    }
    QList<UserNotification> deliveredNotifications() const override { return shown; }
    void removeDeliveredNotification(const UserNotification& notification) override
    {
        // Only the identifier is compared, so a copy with changed activation fields still finds
        // its entry. An unknown identifier records nothing, hence an entry in removed proves that
        // the notification was there.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i).identifier == notification.identifier) {
                removed.append(shown.takeAt(i).identifier);
                return;
            }
        }
    }
    void removeAllDeliveredNotifications() override
    {
        // The identifiers have to be noted before clear() drops them.
        for (const UserNotification& notification : std::as_const(shown))
            removed.append(notification.identifier);
        shown.clear();
    }
    bool showsActionMenuWithActionButton() const override { return actionMenuWithActionButton; }

private:
    quint64 lastId = 0;
};

// The button titles as the single line that onNewLine takes; the two raw literals join without a
// line break. Each title differs from its key, so finding "Done" shows that the value was used.
const QString Texts = QStringLiteral(
    R"({"key":3,"data":{"mark_as_read":"Mark read","remind_mark_completed":"Done","remind_later":"Later",)"
    R"("remind_in_5_mins":"5 min","remind_in_an_hour":"1 h","remind_in_tomorrow":"Tomorrow","remind_turn_off":"Off"}})");

} // namespace

// Qt Test runs the private slots in this order and pairs a test with its table by the _data
// suffix; renaming one without the other leaves QFETCH without its columns.
class tst_ReminderCore : public QObject
{
    Q_OBJECT

private slots:
    void messageLine_data();
    void messageLine();
    void jsonHelpers();
    void lineSplitting_data();
    void lineSplitting();
    void overdueReminderLayout_data();
    void overdueReminderLayout();
    void chatMessageAndStoredInfo();
    void delegateAnswers_data();
    void delegateAnswers();
    void unreadableStoredInfo();
    void replyToContactRequest();
};

void tst_ReminderCore::messageLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");

    // The fixed time 9:05:03.007 shows the zero padding. The function follows the time directly,
    // and one blank parts it from the message.
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("void Reminder::init()") << "hello"
                           << QByteArray("09:05:03.007void Reminder::init() hello\n");
    QTest::newRow("info without function") << int(QtInfoMsg) << QByteArray() << "hello"
                                           << QByteArray("09:05:03.007 hello\n");
    // Two blanks follow the function: the separator and the message's own leading one.
    QTest::newRow("critical keeps its blanks") << int(QtCriticalMsg) << QByteArray("f") << " x "
                                               << QByteArray("09:05:03.007f  x \n");
    // Warnings carry the JSON answers, so they get neither time nor function, only the closing
    // newline.
    QTest::newRow("warning as it is") << int(QtWarningMsg) << QByteArray("f") << R"( {"a":"é"} )"
                                      << QByteArray(R"( {"a":"é"} )" "\n");
    // A blank message gives no bytes at all, not even a newline. The level goes into the name to
    // keep the four rows apart.
    for (int type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        QTest::addRow("blank at level %d", type) << type << QByteArray("f") << " \t\n " << QByteArray();
}

void tst_ReminderCore::messageLine()
{
    QFETCH(int, type);
    QFETCH(QByteArray, function);
    QFETCH(QString, message);
    QFETCH(QByteArray, line);
    // A null function pointer is what Qt passes when a build records no context. The context keeps
    // bare pointers, so function has to outlive it.
    const QMessageLogContext context("file.cpp", 1, function.isNull() ? nullptr : function.constData(), "default");
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::messageLine(QtMsgType(type), context, message, QTime(9, 5, 3, 7)), line);
}

void tst_ReminderCore::jsonHelpers()
{
    // Broken text, an array and a bare string all give an empty map, so a caller cannot tell them
    // from an empty object.
    QCOMPARE(jsonToMap("not json"), QVariantMap());
    QCOMPARE(jsonToMap("[1,2]"), QVariantMap());
    QCOMPARE(jsonToMap("\"text\""), QVariantMap());
    const QVariantMap map = jsonToMap(R"({"id":9223372036854775807,"list":[1],"s":"x"})");
    // The largest 64-bit value would not survive a detour through double, which holds integers
    // exactly only up to 2^53.
    QCOMPARE(map.value("id").toLongLong(), std::numeric_limits<qint64>::max());
    QCOMPARE(mapToJson(map), QByteArray(R"({"id":9223372036854775807,"list":[1],"s":"x"})"));
    // The map sorts its keys, so "data" comes out before "key" although it was put in second.
    // Expected answers elsewhere rely on this order.
    QCOMPARE(mapToJson({{"key", "k"}, {"data", QVariantMap{{"b", 1}, {"a", true}}}}),
             QByteArray(R"({"data":{"a":true,"b":1},"key":"k"})"));
}

// The chunks are fed one by one and lines is what the callback receives. An ended row means that
// feed returned false; otherwise last is what finish() returns. The warnings column counts
// discarded lines.
void tst_ReminderCore::lineSplitting_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<int>("warnings");

    // Lines of at most 8 bytes.
    QTest::newRow("line across reads") << QByteArrayList{"ab", "c\nde", "f\n"} << QByteArrayList{"abc", "def"}
                                       << false << QByteArray() << 0;
    QTest::newRow("lines of one read") << QByteArrayList{"a\nb\nc"} << QByteArrayList{"a", "b"} << false
                                       << QByteArray("c") << 0;
    QTest::newRow("carriage return stays") << QByteArrayList{"a\r\n"} << QByteArrayList{"a\r"} << false
                                           << QByteArray() << 0;
    // The empty line stops delivery at once: "b" is in the same chunk and still does not come out.
    QTest::newRow("empty line ends the input") << QByteArrayList{"a\n\nb\n", "c\n"} << QByteArrayList{"a"}
                                               << true << QByteArray() << 0;
    // The newline does not count towards the cap: 4 + 4 bytes make exactly 8 and pass.
    QTest::newRow("line at the cap") << QByteArrayList{"1234", "5678\n"} << QByteArrayList{"12345678"} << false
                                     << QByteArray() << 0;
    QTest::newRow("over the cap in one read") << QByteArrayList{"123456789\nok\n"} << QByteArrayList{"ok"}
                                              << false << QByteArray() << 1;
    // The third chunk takes the line past 8 bytes. Everything up to the newline after "q" is then
    // dropped with one warning, not one per chunk.
    QTest::newRow("over the cap across reads")
        << QByteArrayList{"1234", "5678", "9abc", "defghijklmnop", "q\nok\n"} << QByteArrayList{"ok"} << false
        << QByteArray() << 1;
    // The newline arrives alone once the bytes before it are gone. Taken for an empty line it
    // would end the input and lose "ok".
    QTest::newRow("end of a dropped line is no empty line")
        << QByteArrayList{"123456789", "\n", "ok\n"} << QByteArrayList{"ok"} << false << QByteArray() << 1;
    // The first newline closes the dropped line; the second makes a truly empty one, which ends
    // the input before "ok".
    QTest::newRow("empty line after a dropped line")
        << QByteArrayList{"123456789\n\nok\n"} << QByteArrayList{} << true << QByteArray() << 1;
    QTest::newRow("two over-long lines") << QByteArrayList{"123456789\n987654321\nok"} << QByteArrayList{}
                                         << false << QByteArray("ok") << 2;
    // With no newline to come, finish() must not hand out the 9 bytes or a part of them.
    QTest::newRow("over-long last line") << QByteArrayList{"12345", "6789"} << QByteArrayList{} << false
                                         << QByteArray() << 1;
}

void tst_ReminderCore::lineSplitting()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, ended);
    QFETCH(QByteArray, last);
    QFETCH(int, warnings);

    // Each call accounts for one message and fails the test if it never comes. Together with
    // failOnWarning, which fails on a surplus one, this pins the exact count.
    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "reminder: a command line longer than 8 bytes was discarded");
    QTest::failOnWarning(QRegularExpression(".*"));
    LineSplitter splitter(8);
    QByteArrayList seen;
    bool more = true;
    for (const QByteArray& chunk : std::as_const(chunks)) {
        more = splitter.feed(chunk.constData(), chunk.size(), [&](const QByteArray& line) { seen << line; });
        if (!more)
            break;
    }
    QCOMPARE(seen, lines);
    QCOMPARE(!more, ended);
    if (!ended)
        QCOMPARE(splitter.finish(), last);
}

void tst_ReminderCore::overdueReminderLayout_data()
{
    QTest::addColumn<bool>("actionMenuWithActionButton");
    QTest::newRow("action button beside its menu") << true;
    QTest::newRow("two buttons only") << false;
}

void tst_ReminderCore::overdueReminderLayout()
{
    QFETCH(bool, actionMenuWithActionButton);
    FakeCenter center;
    center.actionMenuWithActionButton = actionMenuWithActionButton;
    Reminder reminder(&center);
    reminder.onNewLine(Texts);
    reminder.showMessage("Call Bo", "today", {{"msgType", 2005}, {"isOverdueReminder", true}});

    // Guards first() below, which must not be called on an empty list.
    QCOMPARE(center.shown.size(), 1);
    const UserNotification& shown = center.shown.first();
    QCOMPARE(shown.title, "Call Bo");
    QCOMPARE(shown.subtitle, "today");
    QVERIFY(!shown.hasReplyButton);
    QVERIFY(shown.hasActionButton);
    // Where the menu has its own place, the action button can complete the reminder. With two
    // buttons only, "Later" takes the action button and completing moves to the other one.
    if (actionMenuWithActionButton) {
        QCOMPARE(shown.actionButtonTitle, "Done");
        QVERIFY(!shown.otherButtonTitle);
    } else {
        QCOMPARE(shown.actionButtonTitle, "Later");
        QCOMPARE(shown.otherButtonTitle.value_or("<none>"), "Done");
    }
    // The order is part of the contract: the delegate gets only a position in this list, so index
    // 2 has to stay "Tomorrow".
    QCOMPARE(shown.alternateActionButtonTitles, (QStringList{"5 min", "1 h", "Tomorrow", "Off"}));
    QVERIFY(shown.alwaysShowAlternateActionMenu);
    QVERIFY(shown.ignoresDoNotDisturb);
    QVERIFY(shown.showsButtons);
    QVERIFY(shown.contentImage.isNull());
}

void tst_ReminderCore::chatMessageAndStoredInfo()
{
    FakeCenter center;
    Reminder reminder(&center);
    reminder.onNewLine(Texts);
    // 9007199254740993 is 2^53 + 1; passed through a double it would come back as
    // 9007199254740992.
    const QVariantMap info{{"msgType", 10}, {"accountId", Q_INT64_C(9007199254740993)}, {"nested", QVariantMap{{"a", 1}}}};
    reminder.showMessage("Ann", QString(), info);

    const UserNotification& shown = center.shown.first();
    QVERIFY(shown.hasReplyButton);
    QVERIFY(shown.hasActionButton);
    // The action button keeps the platform's own title.
    QCOMPARE(shown.actionButtonTitle, QString());
    QCOMPARE(shown.otherButtonTitle.value_or("<none>"), "Mark read");
    QVERIFY(shown.alternateActionButtonTitles.isEmpty());
    QCOMPARE(shown.userInfo.keys(), QStringList{"info"});
    // Indented text that reads back to exactly what the host sent.
    QVERIFY(shown.userInfo.value("info").toString().contains('\n'));
    QCOMPARE(notification_info::readInfo(shown), info);
}

// The gestures no desktop service can produce for these notifications, and
// the close button of the two-button layout.
void tst_ReminderCore::delegateAnswers_data()
{
    using Type = UserNotification::ActivationType;
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<int>("activation");
    QTest::addColumn<qint64>("menuIndex");
    QTest::addColumn<bool>("dismissed");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("removed");

    const QVariantMap chat{{"msgType", 1}};
    const QVariantMap overdue{{"msgType", 2005}, {"isOverdueReminder", true}};
    // This index stands for the button itself; other values are positions in the menu, counted
    // from 0.
    const qint64 button = UserNotification::ActionButtonIndex;
    QTest::newRow("chat: action button") << chat << int(Type::ActionButtonClicked) << button << false
                                         << R"({"data":{"msgType":1},"key":"mark_as_read"})" << true;
    QTest::newRow("chat: additional action") << chat << int(Type::AdditionalActionClicked) << qint64(0) << false
                                             << QString() << false;
    QTest::newRow("chat: no activation") << chat << int(Type::None) << button << false << QString() << false;
    QTest::newRow("overdue: third menu entry") << overdue << int(Type::ActionButtonClicked) << qint64(2) << false
                                               << R"({"data":{"isOverdueReminder":true,"msgType":2005},"key":"remind_in_tomorrow"})"
                                               << false;
    // The menu has four entries, so index 7 fits none: no answer is sent and the notification
    // stays.
    QTest::newRow("overdue: unknown menu entry") << overdue << int(Type::ActionButtonClicked) << qint64(7) << false
                                                 << QString() << false;
    QTest::newRow("overdue: close button") << overdue << int(Type::None) << button << true
                                           << R"({"data":{"isOverdueReminder":true,"msgType":2005},"key":"mark_completed"})"
                                           << true;
}

void tst_ReminderCore::delegateAnswers()
{
    QFETCH(QVariantMap, info);
    QFETCH(int, activation);
    QFETCH(qint64, menuIndex);
    QFETCH(bool, dismissed);
    QFETCH(QString, reply);
    QFETCH(bool, removed);

    FakeCenter center;
    Reminder reminder(&center);
    reminder.showMessage("T", QString(), info);
    // A copy, since the centre may drop its own entry during the call and the identifier is needed
    // afterwards.
    UserNotification notification = center.shown.first();
    notification.activationType = UserNotification::ActivationType(activation);
    notification.alternateActionIndex = menuIndex;
    if (!reply.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, reply.toUtf8().constData());
    if (dismissed)
        center.delegate()->didDismissAlert(&center, notification);
    else
        center.delegate()->didActivateNotification(&center, notification);
    QCOMPARE(center.removed.contains(notification.identifier), removed);
}

void tst_ReminderCore::unreadableStoredInfo()
{
    FakeCenter center;
    Reminder reminder(&center);
    UserNotification broken;
    broken.identifier = 41;
    broken.userInfo = {{"info", "{not json"}};
    // Put in directly, bypassing deliverNotification, so the identifiers are set by hand.
    center.shown = {broken, broken};
    center.shown[1].identifier = 42;

    // Stored text that does not parse must not count as a match, so both entries stay.
    reminder.removeDeliveredNotifications(5);
    QCOMPARE(center.removed, QList<quint64>());

    broken.activationType = UserNotification::ActivationType::ContentsClicked;
    // The click is still answered, with empty data in place of the unreadable text.
    QTest::ignoreMessage(QtWarningMsg, R"({"data":{},"key":"location"})");
    center.delegate()->didActivateNotification(&center, broken);
    QTest::ignoreMessage(QtWarningMsg, R"({"data":{},"key":"mark_as_read"})");
    // The click has removed 41, so the first entry is now 42.
    center.delegate()->didDismissAlert(&center, center.shown.first());
    QCOMPARE(center.removed, (QList<quint64>{41, 42}));
}

void tst_ReminderCore::replyToContactRequest()
{
    FakeCenter center;
    Reminder reminder(&center);
    reminder.showMessage("Req", QString(), {{"contactsRequest", true}});
    UserNotification replied = center.shown.first();
    replied.activationType = UserNotification::ActivationType::Replied;
    replied.response = "hello";
    // No reply line for a contact request, but the notification goes.
    center.delegate()->didActivateNotification(&center, replied);
    // Comparing the whole list also rules out a second removal.
    QCOMPARE(center.removed, QList<quint64>{replied.identifier});
}

QTEST_MAIN(tst_ReminderCore)
#include "tst_remindercore.moc"
