// The notification program end to end: the built program as a child process
// on a private session bus, against a fake desktop notification service that
// records what it shows and plays the user's gestures.
#include "fakenotificationserver.h"
#include "reminderprocess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The command that ends the program. It has no line feed because send() adds one; a test that uses
// write() must append it itself.
const QByteArray Quit = R"({"key":0})";
// Compared whole with a line of standard error, so the wording must match the program's to the
// letter.
const QString NoButtons = QStringLiteral(
    R"(reminder: the desktop notification service shows no buttons (no "actions" capability), notifications will have none)");
const QString NoInlineReply = QStringLiteral(
    R"(reminder: the desktop notification service takes no inline replies (no "inline-reply" capability), chat notifications will offer no reply)");
// The answer to a body click on a notification whose info is {"marker":true}. Replies are compared
// as text, so the order of the keys counts: "data" stands before "key".
const QByteArray MarkerReply = R"({"data":{"marker":true},"key":"location"})";

// Splices both parts in without escaping, so infoJson must be valid JSON and title must hold no
// quotes or backslashes. Keeping the info as text lets a test send a 64-bit number digit for
// digit. With "{}" and "one" it gives {"key":2,"data":{"title":"one","sub_title":"","info":{}}}.
QByteArray showLine(const QByteArray& infoJson, const QByteArray& title = "Title")
{
    return R"({"key":2,"data":{"title":")" + title + R"(","sub_title":"","info":)" + infoJson + "}}";
}

} // namespace

// The tests feed commands to a child process and watch two sides: what the fake service recorded
// and what the program wrote to standard error. Answers to gestures and warnings both arrive in
// errorLines, so comparing that list with an empty one shows that nothing was answered and nothing
// was complained about. The service is shared between tests, the process is not.
class tst_Reminder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Qt Test pairs the slots by name: the one ending in _data fills a table, and its partner then
    // runs once for each row, with init() before each run.
    void commandLineGate_data();
    void commandLineGate();
    void endingPathsWithdrawEverything_data();
    void endingPathsWithdrawEverything();
    void linesOfOneWriteAllRunInOrder();
    void partialAndUnterminatedLines();
    void badLinesAreIgnored_data();
    void badLinesAreIgnored();
    void overLongLineIsDropped();
    void closedInputIsTheEndOfInput();

    void notificationKinds_data();
    void notificationKinds();
    void circularPhoto_data();
    void circularPhoto();

    void gestures_data();
    void gestures();
    void foreignGesturesAreIgnored();

    void withdrawByAccount();
    void withdrawByReminder();

    void runsWithoutServiceSayingSoOnce_data();
    void runsWithoutServiceSayingSoOnce();
    void runsWithoutServiceAndPicksItUpLater();
    void serviceRestartDropsItsNotifications();
    void missingCapabilitiesAreSaidOnce();

private:
    // Starts the program and waits until it has asked for the service's
    // capabilities, so the test knows it is listening.
    std::unique_ptr<ReminderProcess> startReminder();
    // Sends one show command and returns the id the service gave the notification, or 0 if none
    // appeared in time. Callers check the id with QVERIFY before using it.
    uint show(ReminderProcess& reminder, const QByteArray& line);
    // Plays a body click on the marker notification and returns the lines
    // that arrived before its reply. Signals of the service reach the
    // program in order, so every earlier gesture has been handled by then.
    QStringList linesBeforeMarker(ReminderProcess& reminder, uint marker);
    // Sends a command followed by a marker notification: once the marker is
    // shown, the command has run.
    void sendAndSettle(ReminderProcess& reminder, const QByteArray& line);
    void quitCleanly(ReminderProcess& reminder);

    // The test's own connection, on which the fake service lives. The child process opens a
    // separate one, so their messages really pass through the bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Stays registered from initTestCase() onwards. A test that takes it off the bus has to put it
    // back, or the tests after it find no service.
    FakeNotificationServer server;
};

// A failure here makes Qt Test skip the test functions, which is wanted: without a bus and a
// registered service their waits would just run out one after another.
void tst_Reminder::initTestCase()
{
    QVERIFY2(bus.isConnected(), "run under dbus-run-session");
    QVERIFY(server.registerOn(bus));
}

// The tests compare exact counts, such as three notifications shown, and startReminder() waits for
// the first capability request. Both need records that start out empty for each data row.
void tst_Reminder::init()
{
    server.reset();
}

// The wait needs a capability counter that starts at zero, so this fits one start per test. Set
// server.capabilities before calling it, because the program asks while starting. A timeout only
// prints a warning and the process is still returned; the checks of the calling test then decide.
std::unique_ptr<ReminderProcess> tst_Reminder::startReminder()
{
    auto reminder = std::make_unique<ReminderProcess>();
    reminder->start();
    if (!waitUntil([this] { return server.capabilityRequests > 0; }))
        qWarning("the program never asked for the service's capabilities");
    return reminder;
}

// Recognises the new notification by the growing list, not by its title, so equal titles are no
// problem. The last entry is taken as the answer, which holds as long as no other show command is
// still under way.
uint tst_Reminder::show(ReminderProcess& reminder, const QByteArray& line)
{
    const qsizetype before = server.shown.size();
    reminder.send(line);
    if (!waitUntil([&] { return server.shown.size() > before; }))
        return 0;
    return server.shown.constLast().id;
}

QStringList tst_Reminder::linesBeforeMarker(ReminderProcess& reminder, uint marker)
{
    server.invokeAction(marker, QStringLiteral("default"));
    // On a timeout the result is a made-up line and not an empty list. Several tests expect an
    // empty list, and a program that had stopped answering would otherwise pass them.
    if (!waitUntil([&] { return reminder.errorLines.contains(QString::fromUtf8(MarkerReply)); }))
        return {QStringLiteral("<no marker reply>")};
    // Holds whatever the program has written since the list was last cleared, so warnings from its
    // start are included along with answers to gestures.
    QStringList lines = reminder.errorLines;
    lines.removeAll(QString::fromUtf8(MarkerReply));
    // Lets a test go on with further gestures and wait for the next line without seeing these
    // again.
    reminder.errorLines.clear();
    return lines;
}

// Each call leaves one more notification titled "settle" on the service, which tests counting
// server.shown must include. It carries no account id, so withdrawing by account leaves it open.
void tst_Reminder::sendAndSettle(ReminderProcess& reminder, const QByteArray& line)
{
    reminder.send(line);
    QVERIFY(show(reminder, showLine(R"({"settle":true})", "settle")));
}

// The exit status is checked before the code because an exit code means something only after a
// normal exit.
void tst_Reminder::quitCleanly(ReminderProcess& reminder)
{
    reminder.send(Quit);
    QVERIFY(reminder.waitForExit());
    QCOMPARE(reminder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reminder.exitCode(), 0);
}

// The program runs only if its first argument begins with "run_reminder", in that exact case.
// "run_remind" has 10 of the 12 characters and is refused, while "run_reminder_for_account"
// passes, since anything may follow the prefix.
void tst_Reminder::commandLineGate_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no argument") << QStringList() << false;
    QTest::newRow("shorter than the prefix") << QStringList{"run_remind"} << false;
    QTest::newRow("other case") << QStringList{"RUN_REMINDER"} << false;
    QTest::newRow("prefix not at the start") << QStringList{"xrun_reminder"} << false;
    QTest::newRow("prefix as second argument") << QStringList{"-v", "run_reminder"} << false;
    QTest::newRow("exact prefix") << QStringList{"run_reminder"} << true;
    QTest::newRow("prefix followed by more") << QStringList{"run_reminder_for_account"} << true;
}

void tst_Reminder::commandLineGate()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    ReminderProcess reminder;
    reminder.start(arguments);
    // Without this an accepted program would wait for commands. With its input closed it ends with
    // code 0, while a refused one ends with 255, so the two cases can be told apart.
    reminder.closeInput();
    QVERIFY(reminder.waitForExit());
    QCOMPARE(reminder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reminder.exitCode(), accepted ? 0 : 255);
    // A refused start has to be silent and leave the service alone. errorBytes is checked besides
    // errorLines because text without a line feed stays there and never becomes a line.
    if (!accepted) {
        QCOMPARE(reminder.output, QByteArray());
        QCOMPARE(reminder.errorLines, QStringList());
        QCOMPARE(reminder.errorBytes, QByteArray());
        QCOMPARE(server.capabilityRequests, 0);
    }
}

// An empty value stands for closing the input instead of writing something. A bare line feed is an
// ending of its own, unlike a line of blanks, which badLinesAreIgnored_data() lists as ignored.
void tst_Reminder::endingPathsWithdrawEverything_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("quit command") << QByteArray(R"({"key":0})" "\n");
    // The key may be a string of digits, and the data that comes with a quit command makes no
    // difference.
    QTest::newRow("quit command with digit string") << QByteArray(R"({"key":"0","data":5})" "\n");
    QTest::newRow("quit command ended by CRLF") << QByteArray(R"({"key":0})" "\r\n");
    QTest::newRow("empty line") << QByteArray("\n");
    QTest::newRow("end of input") << QByteArray();
}

void tst_Reminder::endingPathsWithdrawEverything()
{
    QFETCH(QByteArray, ending);
    auto reminder = startReminder();
    // Two different kinds are open at the end, a chat message and an overdue reminder, so neither
    // may be left behind for being of a special kind.
    const uint first = show(*reminder, showLine(R"({"accountId":7,"msgType":1})"));
    const uint second = show(*reminder, showLine(R"({"msgType":2005,"isOverdueReminder":true})"));
    QVERIFY(first && second);

    if (ending.isEmpty())
        reminder->closeInput();
    else
        reminder->write(ending);
    QVERIFY(reminder->waitForExit());
    QCOMPARE(reminder->exitStatus(), QProcess::NormalExit);
    QCOMPARE(reminder->exitCode(), 0);
    // The withdrawals come in the order in which the notifications were shown.
    QCOMPARE(server.closeRequests, (QList<uint>{first, second}));
    QVERIFY(server.open.isEmpty());
    // A withdrawal by the program is not a gesture of the user. A dismissed chat message would be
    // answered with mark_as_read and a dismissed overdue reminder with mark_completed; here
    // neither line may appear.
    QCOMPARE(reminder->errorLines, QStringList());
}

void tst_Reminder::linesOfOneWriteAllRunInOrder()
{
    auto reminder = startReminder();
    // Four commands arrive in one piece. A program that ran one line for each read would leave the
    // others lying in its buffer, and one that looked for the quit command first would show
    // nothing.
    reminder->write(showLine("{}", "one") + '\n' + showLine("{}", "two") + '\n' + showLine("{}", "three") + '\n'
                    + Quit + '\n');
    QVERIFY(reminder->waitForExit());
    QCOMPARE(reminder->exitCode(), 0);
    QCOMPARE(server.shown.size(), 3);
    QCOMPARE(server.shown.at(0).summary, "one");
    QCOMPARE(server.shown.at(1).summary, "two");
    QCOMPARE(server.shown.at(2).summary, "three");
    // The quit command comes last, so by then three notifications are open and three are
    // withdrawn.
    QCOMPARE(server.closeRequests.size(), 3);
}

void tst_Reminder::partialAndUnterminatedLines()
{
    auto reminder = startReminder();
    const QByteArray line = showLine("{}", "joined");
    // Cuts inside the JSON text: the first ten characters are {"key":2," and cannot be parsed on
    // their own.
    reminder->write(line.left(10));
    // Without this wait QProcess could join both pieces in its buffer, and the program would never
    // see a partial line.
    QVERIFY(reminder->waitForBytesWritten());
    // The second piece holds the rest of one line and the whole of the next, so the program must
    // both join and split.
    reminder->write(line.mid(10) + '\n' + showLine("{}", "next") + '\n');
    QVERIFY(waitUntil([this] { return server.shown.size() == 2; }));
    QCOMPARE(server.shown.at(0).summary, "joined");
    QCOMPARE(server.shown.at(1).summary, "next");

    // A last line without its line feed still runs before the end.
    reminder->write(showLine("{}", "last"));
    // QProcess sends what is still buffered before it closes the channel, so the unfinished line
    // arrives ahead of the end of input.
    reminder->closeInput();
    QVERIFY(reminder->waitForExit());
    QCOMPARE(reminder->exitCode(), 0);
    QCOMPARE(server.shown.size(), 3);
    QCOMPARE(server.shown.at(2).summary, "last");
    // The notification shown at the very end is withdrawn as well, so the last line runs before
    // the cleanup.
    QVERIFY(server.open.isEmpty());
}

// Many of these would do harm if read loosely, because a key that cannot be converted easily turns
// into 0, and 0 is the quit command. The others aim at 1, which withdraws, or 2, which shows.
void tst_Reminder::badLinesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("not JSON") << QByteArray("hello");
    QTest::newRow("truncated JSON") << QByteArray(R"({"key":0)");
    // Valid JSON, but a command has to be an object; the 0 inside must not be taken for a key.
    QTest::newRow("array") << QByteArray("[0]");
    QTest::newRow("number") << QByteArray("0");
    QTest::newRow("no key") << QByteArray(R"({"data":0})");
    QTest::newRow("key is a word") << QByteArray(R"({"key":"quit"})");
    QTest::newRow("key is null") << QByteArray(R"({"key":null})");
    QTest::newRow("key is a list") << QByteArray(R"({"key":[0]})");
    QTest::newRow("key is an object") << QByteArray(R"({"key":{}})");
    // Converted to a number, false would be 0 and quit, and true in the next row would be 1 and
    // withdraw notifications.
    QTest::newRow("key is false") << QByteArray(R"({"key":false})");
    QTest::newRow("key is true") << QByteArray(R"({"key":true,"data":0})");
    // Cut down to 1 this would withdraw, rounded up to 2 it would show something.
    QTest::newRow("key with a fraction") << QByteArray(R"({"key":1.6,"data":0})");
    // This is 2^32 + 2. Cut to 32 bits it becomes 2, and a notification titled "x" would appear.
    QTest::newRow("key beyond int") << QByteArray(R"({"key":4294967298,"data":{"title":"x"}})");
    // Too large even for a signed 64-bit integer, which ends near 9.2e18.
    QTest::newRow("key far beyond int") << QByteArray(R"({"key":1e20})");
    // Digit strings such as "0" and "2" are accepted as keys, but a fraction in a string is not,
    // even when its value is whole.
    QTest::newRow("key as a fraction string") << QByteArray(R"({"key":"0.0"})");
    QTest::newRow("unknown key") << QByteArray(R"({"key":9,"data":0})");
    QTest::newRow("negative key") << QByteArray(R"({"key":-1,"data":0})");
    // Two bytes that cannot occur in UTF-8 stand before an otherwise valid quit command.
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe{\"key\":0}");
    QTest::newRow("whitespace only") << QByteArray(" \t");
}

void tst_Reminder::badLinesAreIgnored()
{
    QFETCH(QByteArray, line);
    auto reminder = startReminder();
    const uint kept = show(*reminder, showLine(R"({"accountId":3})", "kept"));
    QVERIFY(kept);
    // The bad line is followed by a good one, so reaching the settle notification proves that the
    // program read past it.
    sendAndSettle(*reminder, line);
    QVERIFY(reminder->isRunning());
    // One is "kept" and the other is the settle notification. A third would mean the bad line had
    // been run as a show command.
    QCOMPARE(server.shown.size(), 2);
    QVERIFY(server.open.contains(kept));
    QCOMPARE(server.closeRequests, QList<uint>());
    QCOMPARE(reminder->errorLines, QStringList());
    quitCleanly(*reminder);
}

void tst_Reminder::overLongLineIsDropped()
{
    auto reminder = startReminder();
    // Over 16 MB without a line feed, in several writes, then its end.
    const QByteArray chunk(1024 * 1024, 'x');
    // 17 chunks of 1,048,576 bytes make 17,825,792, which is past the limit of 16,777,216 in the
    // expected message. The limit is crossed before any line feed has arrived.
    for (int i = 0; i < 17; ++i) {
        reminder->write(chunk);
        QVERIFY(reminder->waitForBytesWritten());
    }
    // Ends the over-long line. This line feed must not count as an empty line, because an empty
    // line ends the program and "after" would never be shown.
    reminder->write("\n");
    QVERIFY(show(*reminder, showLine("{}", "after")));
    QCOMPARE(server.shown.size(), 1);
    // One message for the whole line, however many pieces of it were thrown away.
    QCOMPARE(reminder->errorLines,
             QStringList{"reminder: a command line longer than 16777216 bytes was discarded"});
    quitCleanly(*reminder);
}

void tst_Reminder::closedInputIsTheEndOfInput()
{
    ReminderProcess reminder;
    // The program starts without a descriptor 0 at all, which differs from an empty input: a read
    // fails instead of reporting the end. The lowest free number is also handed to the next file
    // opened, so descriptor 0 may come to mean something else.
    reminder.setClosedAtStart({STDIN_FILENO});
    reminder.start();
    // No line was sent and closeInput() was not called, so the program must end by itself,
    // normally and without a complaint.
    QVERIFY(reminder.waitForExit());
    QCOMPARE(reminder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reminder.exitCode(), 0);
    QCOMPARE(reminder.errorLines, QStringList());
}

// The actions column is a flat list of pairs, a key followed by its label, as the notification
// service takes them. An urgency of -1 means that the hint must be absent. The warnings column
// lists everything expected on standard error.
void tst_Reminder::notificationKinds_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("setTexts");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<QStringList>("warnings");

    const QStringList all = {"actions", "body", "body-markup", "inline-reply"};
    // Three pairs: the body click and the inline reply with empty labels, and the button "other"
    // labelled with the mark_as_read text.
    const QStringList chatActions = {"default", "", "inline-reply", "", "other", "Mark read"};
    const QStringList plainActions = {"default", ""};
    const QByteArray overdue = R"({"key":2,"data":{"title":"Call Bo","info":{"msgType":2005,"isOverdueReminder":true}}})";

    QTest::newRow("chat message")
        << QByteArray(R"({"key":2,"data":{"title":"Ann","sub_title":"Lunch?","info":{"msgType":10}}})") << true
        << all << "Ann" << "Lunch?" << chatActions << -1 << QStringList();
    // Only the inline-reply pair is dropped; the button stays because the service does announce
    // "actions".
    QTest::newRow("chat message, service without inline reply")
        << QByteArray(R"({"key":2,"data":{"title":"Ann","info":{"msgType":1}}})") << true
        << QStringList{"actions", "body"} << "Ann" << "" << QStringList{"default", "", "other", "Mark read"} << -1
        << QStringList{NoInlineReply};
    // Before any text command the button has an empty label but is still offered. The empty info
    // also shows that a message without msgType counts as chat.
    QTest::newRow("chat message before any texts")
        << QByteArray(R"({"key":2,"data":{"title":"Ann","info":{}}})") << false << all << "Ann" << ""
        << QStringList{"default", "", "inline-reply", "", "other", ""} << -1 << QStringList();
    // Missing data is not an error: title and body are empty and the chat actions are used.
    QTest::newRow("key as digit string without data")
        << QByteArray(R"({"key":"2"})") << true << all << "" << "" << chatActions << -1 << QStringList();
    // Types 1 and 10 in the rows above get a reply field and a button; 11 gets neither, only the
    // body click.
    QTest::newRow("msgType 11 is plain")
        << QByteArray(R"({"key":2,"data":{"title":"News","sub_title":"x","info":{"msgType":11}}})") << true
        << all << "News" << "x" << plainActions << -1 << QStringList();
    // The contactsRequest flag is what makes this one plain, since it takes away the reply field
    // and the button.
    QTest::newRow("contact request is plain")
        << QByteArray(R"({"key":2,"data":{"title":"Req","info":{"msgType":0,"contactsRequest":true}}})")
        << true << all << "Req" << "" << plainActions << -1 << QStringList();
    // Type 2005 alone brings no reminder buttons; it takes isOverdueReminder as well.
    QTest::newRow("reminder that is not overdue is plain")
        << QByteArray(R"({"key":2,"data":{"title":"Soon","info":{"msgType":2005}}})") << true << all << "Soon"
        << "" << plainActions << -1 << QStringList();
    // Six pairs: the body click, the completion button and four menu entries numbered from 0.
    // Urgency 2 is "critical" in the desktop notification specification.
    QTest::newRow("overdue reminder")
        << overdue << true << all << "Call Bo" << ""
        << QStringList{"default", "", "action", "Done", "alternate-0", "In 5 minutes", "alternate-1",
                       "In an hour", "alternate-2", "Tomorrow", "alternate-3", "Turn off"}
        << 2 << QStringList();
    QTest::newRow("overdue reminder before any texts")
        << overdue << false << all << "Call Bo" << ""
        << QStringList{"default", "", "action", "", "alternate-0", "", "alternate-1", "", "alternate-2", "",
                       "alternate-3", ""}
        << 2 << QStringList();
    // Only the body is escaped, since that is where the service reads markup; the title goes out
    // as it came. The single quotes in the body stay as they are.
    QTest::newRow("markup in the message is escaped")
        << QByteArray(R"({"key":2,"data":{"title":"<i>Tom</i>","sub_title":"<b>hi</b> & <a href='x'>","info":{"msgType":11}}})")
        << true << all << "<i>Tom</i>" << "&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href='x'&gt;" << plainActions
        << -1 << QStringList();
    // Without "body-markup" the service shows the text literally, so escaping would put &lt; in
    // front of the user. This capability is absent without any warning.
    QTest::newRow("service without markup gets the text as is")
        << QByteArray(R"({"key":2,"data":{"title":"T","sub_title":"<b>hi</b> &","info":{"msgType":11}}})")
        << true << QStringList{"actions", "body", "inline-reply"} << "T" << "<b>hi</b> &" << plainActions << -1
        << QStringList();
    // Buttons nobody could press are not sent; a body click may still count.
    QTest::newRow("chat message, service without buttons")
        << QByteArray(R"({"key":2,"data":{"title":"Ann","info":{"msgType":1}}})") << true
        << QStringList{"body", "inline-reply"} << "Ann" << "" << plainActions << -1 << QStringList{NoButtons};
    // Both warnings appear although a reminder never offers a reply: they depend on what the
    // service announces, not on the kind of notification. The buttons warning comes first.
    QTest::newRow("overdue reminder, service without buttons")
        << overdue << true << QStringList{"body"} << "Call Bo" << "" << plainActions << 2
        << QStringList{NoButtons, NoInlineReply};
}

void tst_Reminder::notificationKinds()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, setTexts);
    QFETCH(QStringList, capabilities);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);
    QFETCH(int, urgency);
    QFETCH(QStringList, warnings);

    // Has to precede the start, because the program asks for the capabilities as it starts.
    server.capabilities = capabilities;
    auto reminder = startReminder();
    if (setTexts) {
        // Two commands: the second replaces one text and keeps the others.
        reminder->send(R"({"key":3,"data":{"mark_as_read":"Old","remind_mark_completed":"Done","remind_later":"Later"}})");
        // After both commands mark_as_read is "Mark read" and no longer "Old", while "Done"
        // survives from the first one. A program that replaced the whole set would send an empty
        // label for the completion button.
        reminder->send(R"({"key":3,"data":{"mark_as_read":"Mark read","remind_in_5_mins":"In 5 minutes",)"
                       R"("remind_in_an_hour":"In an hour","remind_in_tomorrow":"Tomorrow","remind_turn_off":"Turn off"}})");
    }
    QVERIFY(show(*reminder, line));

    // A reference into the service's list, good as long as no further notification is added. The
    // rest of the test shows none.
    const FakeNotificationServer::Shown& shown = server.shown.constLast();
    QCOMPARE(shown.appName, "reminder");
    // Zero asks for a new notification; any other value would replace one that is already on the
    // screen.
    QCOMPARE(shown.replacesId, 0u);
    QCOMPARE(shown.appIcon, "");
    QCOMPARE(shown.summary, summary);
    QCOMPARE(shown.body, body);
    QCOMPARE(shown.actions, actions);
    // -1 leaves the display time to the service.
    QCOMPARE(shown.expireTimeout, -1);
    // Asks the service not to remove the notification when an action is used. An overdue reminder
    // depends on it, because it stays open after a button press; the program withdraws the others
    // itself.
    QCOMPARE(shown.hints.value("resident"), QVariant(true));
    QVERIFY(!shown.hints.contains("image-data"));
    // The hint has to be absent altogether for the ordinary kinds, not merely set to a normal
    // value.
    if (urgency < 0) {
        QVERIFY(!shown.hints.contains("urgency"));
    } else {
        // The specification wants a single byte here. Comparing the number alone would also accept
        // a hint sent as a 32-bit integer.
        QCOMPARE(shown.hints.value("urgency").typeId(), QMetaType::UChar);
        QCOMPARE(shown.hints.value("urgency").toInt(), urgency);
    }
    QCOMPARE(reminder->errorLines, warnings);
    quitCleanly(*reminder);
}

// Where drawn is false the notification must still appear, with an image that is clear throughout.
void tst_Reminder::circularPhoto_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("readable photo") << "photo.png" << true;
    // Holds PNG data under a .jpg name, so the format has to be found from the content and not
    // from the suffix.
    QTest::newRow("photo with a misleading suffix") << "photo.jpg" << true;
    QTest::newRow("missing file") << "missing.png" << false;
    QTest::newRow("not an image") << "notes.png" << false;
    // Never waited on, nor read without end.
    QTest::newRow("a pipe") << "pipe.png" << false;
    // Reading /dev/zero never reaches an end, and the name of the link looks like that of an
    // ordinary picture.
    QTest::newRow("a link to a device") << "zero.png" << false;
    // A photo, but more bytes than any photo: not read.
    QTest::newRow("over 32 MiB") << "huge.png" << false;
}

void tst_Reminder::circularPhoto()
{
    QFETCH(QString, file);
    QFETCH(bool, drawn);
    QTemporaryDir dir;
    // Twice as wide as high on purpose. Fitted into 64 x 64 with its proportions kept, it would
    // cover only 32 rows and leave the point (32, 3) clear, so the check below proves the
    // stretching.
    QImage red(100, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(dir.filePath("photo.png"), "PNG"));
    QVERIFY(red.save(dir.filePath("photo.jpg"), "PNG"));
    QFile notes(dir.filePath("notes.png"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not an image at all");
    notes.close();
    // A pipe that nobody writes to: a plain open for reading would block the program forever.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0644), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath("zero.png")));
    // The photo with a sparse tail, which its decoder would not read.
    QVERIFY(QFile::copy(dir.filePath("photo.png"), dir.filePath("huge.png")));
    // Makes the file 33,554,433 bytes, one more than 32 MiB. The start is still a valid picture,
    // so only a check of the size can refuse it.
    QVERIFY(QFile::resize(dir.filePath("huge.png"), 32 * 1024 * 1024 + 1));

    auto reminder = startReminder();
    // Built as a JSON object so that Qt escapes the path of the temporary directory.
    const QJsonObject info{{"msgType", 1}, {"photoPath", dir.filePath(file)}};
    QVERIFY(show(*reminder, showLine(QJsonDocument(info).toJson(QJsonDocument::Compact))));
    const FakeNotificationServer::Shown& shown = server.shown.constLast();
    // The size is the same for each row, whatever the photo measured and even if there was none to
    // read.
    QCOMPARE(shown.image.size(), QSize(64, 64));
    // 64 pixels of 4 bytes make 256 bytes, with no padding at the end of a row.
    QCOMPARE(shown.imageRowStride, 64 * 4);
    QCOMPARE(shown.imageBitsPerSample, 8);
    QCOMPARE(shown.imageChannels, 4);
    QVERIFY(shown.imageHasAlpha);
    // Outside the circle always clear; inside, the photo stretched to fill it.
    for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)})
        QCOMPARE(qAlpha(shown.image.pixel(corner)), 0);
    // The points lie at most 29 pixels from the centre of a circle with radius 32, clear of its
    // smoothed edge. The corners tested above are about 45 away.
    for (const QPoint inside : {QPoint(32, 32), QPoint(32, 3), QPoint(3, 32), QPoint(60, 32)}) {
        const QRgb pixel = shown.image.pixel(inside);
        if (drawn) {
            QCOMPARE(qAlpha(pixel), 255);
            // Leaves a little room for rounding when the photo is scaled and drawn.
            QVERIFY(qRed(pixel) > 240 && qGreen(pixel) < 16 && qBlue(pixel) < 16);
        } else {
            QCOMPARE(qAlpha(pixel), 0);
        }
    }
    // A photo that cannot be used is not reported on standard error, where the client expects
    // replies.
    QCOMPARE(reminder->errorLines, QStringList());
    quitCleanly(*reminder);
}

// A gesture is written as kind:value, where the kind is action, reply or close and the value is
// the action key, the text or the reason number. The last column tells whether the notification is
// still open afterwards.
void tst_Reminder::gestures_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<bool>("stays");

    // The keys are in alphabetical order here because the replies come back that way and are
    // compared as text.
    const QByteArray chat = R"({"accountId":7,"msgType":10})";
    const QByteArray plain = R"({"accountId":7,"msgType":11})";
    const QByteArray contactRequest = R"({"contactsRequest":true,"msgType":0})";
    const QByteArray dueLater = R"({"msgType":2005})";
    const QByteArray overdue = R"({"accountId":7,"isOverdueReminder":true,"msgType":2005,"remindId":"r1"})";
    // %1 takes the reply key, so one template serves the gestures that differ only in that.
    const QString chatData = R"({"data":{"accountId":7,"msgType":10},"key":"%1"})";
    const QString overdueData = R"({"data":{"accountId":7,"isOverdueReminder":true,"msgType":2005,"remindId":"r1"},"key":"%1"})";

    QTest::newRow("chat: body click") << chat << QStringList{"action:default"}
                                      << QStringList{chatData.arg("location")} << false;
    QTest::newRow("chat: reply") << chat << QStringList{"reply:see you"}
                                 << QStringList{R"({"data":{"accountId":7,"msgType":10,"reply":"see you"},"key":"reply"})"}
                                 << false;
    // An empty reply sends nothing to the client, yet the notification is closed as after a real
    // one.
    QTest::newRow("chat: empty reply") << chat << QStringList{"reply:"} << QStringList() << false;
    QTest::newRow("chat: mark as read button") << chat << QStringList{"action:other"}
                                               << QStringList{chatData.arg("mark_as_read")} << false;
    // Reason 2 is a dismissal by the user and counts as having read the message. Reasons 1
    // (expired) and 4 (undefined) in the next rows say nothing about the user, so they are not
    // answered.
    QTest::newRow("chat: dismissed") << chat << QStringList{"close:2"} << QStringList{chatData.arg("mark_as_read")}
                                     << false;
    QTest::newRow("chat: expired") << chat << QStringList{"close:1"} << QStringList() << false;
    QTest::newRow("chat: closed by the service") << chat << QStringList{"close:4"} << QStringList() << false;
    // These keys belong to overdue reminders. The notification was never given them, so they are
    // neither answered nor do they close it.
    QTest::newRow("chat: button never offered") << chat << QStringList{"action:action", "action:alternate-0"}
                                                << QStringList() << true;
    // The inline-reply key alone carries no text; an answer comes only with the separate reply
    // signal.
    QTest::newRow("chat: unknown action") << chat << QStringList{"action:bogus", "action:inline-reply"}
                                          << QStringList() << true;
    // The info must come back unchanged with the reply added. The account id is 2^63 - 1, which a
    // double would round up by one, and the line break in the text must be sent as \n because a
    // reply is a single line.
    QTest::newRow("chat: reply carries everything the host sent")
        << QByteArray(R"({"accountId":9223372036854775807,"extra":{"list":[1,"two",null]},"msgType":1,"name":"Zoë"})")
        << QStringList{"reply:héllo \"you\"\nbye ✓"}
        << QStringList{R"({"data":{"accountId":9223372036854775807,"extra":{"list":[1,"two",null]},"msgType":1,)"
                       R"("name":"Zoë","reply":"héllo \"you\"\nbye ✓"},"key":"reply"})"}
        << false;
    // -2^63, the other end of the range, has no positive counterpart in 64 bits, so code that
    // strips the sign first would go wrong.
    QTest::newRow("chat: smallest 64-bit account id")
        << QByteArray(R"({"accountId":-9223372036854775808,"msgType":3})") << QStringList{"action:default"}
        << QStringList{R"({"data":{"accountId":-9223372036854775808,"msgType":3},"key":"location"})"} << false;
    QTest::newRow("plain: body click") << plain << QStringList{"action:default"}
                                       << QStringList{R"({"data":{"accountId":7,"msgType":11},"key":"location"})"}
                                       << false;
    QTest::newRow("plain: dismissed") << plain << QStringList{"close:2"}
                                      << QStringList{R"({"data":{"accountId":7,"msgType":11},"key":"mark_as_read"})"}
                                      << false;
    // The plain kind has no reply field, so a reply signal for it is ignored and the notification
    // stays.
    QTest::newRow("contact request: no reply offered") << contactRequest << QStringList{"reply:hello"}
                                                       << QStringList() << true;
    QTest::newRow("contact request: body click")
        << contactRequest << QStringList{"action:default"}
        << QStringList{R"({"data":{"contactsRequest":true,"msgType":0},"key":"location"})"} << false;
    QTest::newRow("reminder not overdue: body click") << dueLater << QStringList{"action:default"}
                                                      << QStringList{R"({"data":{"msgType":2005},"key":"location"})"}
                                                      << false;
    QTest::newRow("reminder not overdue: dismissed")
        << dueLater << QStringList{"close:2"} << QStringList{R"({"data":{"msgType":2005},"key":"mark_as_read"})"}
        << false;
    // An overdue reminder survives a body click and its buttons, unlike a chat message, which
    // closes on the first gesture that is answered.
    QTest::newRow("overdue: body click stays") << overdue << QStringList{"action:default"}
                                               << QStringList{overdueData.arg("location")} << true;
    QTest::newRow("overdue: action button stays") << overdue << QStringList{"action:action"}
                                                  << QStringList{overdueData.arg("mark_completed")} << true;
    // The number in the action key picks the reply: 0 for five minutes, 1 for an hour, 2 for
    // tomorrow, 3 for turning off. The order must agree with the labels in
    // notificationKinds_data().
    QTest::newRow("overdue: every menu entry, stays")
        << overdue << QStringList{"action:alternate-0", "action:alternate-1", "action:alternate-2", "action:alternate-3"}
        << QStringList{overdueData.arg("remind_in_5_mins"), overdueData.arg("remind_in_an_hour"),
                       overdueData.arg("remind_in_tomorrow"), overdueData.arg("remind_turn_off")}
        << true;
    // The entries run from 0 to 3, so 4 is just past the end; a minus sign and a letter are no
    // index at all. The last key is the chat button.
    QTest::newRow("overdue: no such menu entry")
        << overdue << QStringList{"action:alternate-4", "action:alternate--1", "action:alternate-x", "action:other"}
        << QStringList() << true;
    // Dismissing an overdue reminder completes it, where dismissing a chat message marks it as
    // read.
    QTest::newRow("overdue: dismissed") << overdue << QStringList{"close:2"}
                                        << QStringList{overdueData.arg("mark_completed")} << false;
    // Some reason 2 closings merely follow a choice already made. Counting this one as a dismissal
    // would add mark_completed and undo the five minutes the user asked for.
    QTest::newRow("overdue: close after a menu choice is no dismissal")
        << overdue << QStringList{"action:alternate-0", "close:2"} << QStringList{overdueData.arg("remind_in_5_mins")}
        << false;
}

void tst_Reminder::gestures()
{
    QFETCH(QByteArray, info);
    QFETCH(QStringList, gestures);
    QFETCH(QStringList, replies);
    QFETCH(bool, stays);

    auto reminder = startReminder();
    // The notification under test is shown before the marker, so both are open when the gestures
    // begin.
    const uint id = show(*reminder, showLine(info));
    const uint marker = show(*reminder, showLine(R"({"marker":true})", "marker"));
    QVERIFY(id && marker);

    for (const QString& gesture : std::as_const(gestures)) {
        const QString kind = gesture.section(':', 0, 0);
        // Takes everything after the first colon, so a reply may contain colons itself. "reply:"
        // gives an empty text.
        const QString value = gesture.section(':', 1);
        if (kind == "action")
            server.invokeAction(id, value);
        else if (kind == "reply")
            server.reply(id, value);
        else
            server.close(id, value.toUInt());
    }
    // Compares the whole list, so an extra answer or a different order fails just like an absent
    // one.
    QCOMPARE(linesBeforeMarker(*reminder, marker), replies);
    // Read after the marker's answer, when the gestures played before it have been handled.
    QCOMPARE(server.open.contains(id), stays);
    // Every withdrawal went to the right notification.
    for (uint closed : std::as_const(server.closeRequests))
        QVERIFY(closed == id || closed == marker);
    quitCleanly(*reminder);
}

void tst_Reminder::foreignGesturesAreIgnored()
{
    auto reminder = startReminder();
    const uint id = show(*reminder, showLine(R"({"msgType":1})"));
    const uint marker = show(*reminder, showLine(R"({"marker":true})", "marker"));
    QVERIFY(id && marker);

    // Another client on the bus posing as the service.
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor");
    // A connection of its own has its own unique name on the bus, and that sender name is what
    // sets its signals apart from the service's.
    QVERIFY(impostor.isConnected());
    // Named connections live until they are disconnected, so this also has to happen when a check
    // returns early.
    const auto guard = qScopeGuard([] { QDBusConnection::disconnectFromBus("impostor"); });
    // Path, interface and signal name are those of the real service, so only the sender can give
    // it away.
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << QString("default");
    QVERIFY(impostor.send(signal));
    QDBusMessage closed = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "NotificationClosed");
    // The suffix makes the reason unsigned, matching the two unsigned numbers of the real signal.
    // With reason 2 it would pass for a dismissal.
    closed << id << 2u;
    // The call that follows uses the same connection. The bus handles messages of one connection
    // in order, so once the answer is back both signals have been passed on.
    QVERIFY(impostor.send(closed));
    // Let the bus deliver them before the service's own marker gesture.
    QVERIFY(impostor.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "GetId"))
                .type()
            == QDBusMessage::ReplyMessage);

    // The service's own gestures for notifications of other programs.
    server.invokeAction(id + 1000, "default");
    // An id that none of the two notifications has. The service broadcasts for all its clients, so
    // such signals are normal and must be ignored.
    server.close(id + 1000, 2);

    // Had a forged or foreign signal been accepted, a location or mark_as_read line would stand
    // here.
    QCOMPARE(linesBeforeMarker(*reminder, marker), QStringList());
    QVERIFY(server.open.contains(id));
    quitCleanly(*reminder);
}

void tst_Reminder::withdrawByAccount()
{
    auto reminder = startReminder();
    const uint seven = show(*reminder, showLine(R"({"accountId":7})"));
    const uint eight = show(*reminder, showLine(R"({"accountId":8})"));
    const uint none = show(*reminder, showLine("{}"));
    const uint negative = show(*reminder, showLine(R"({"accountId":-3})"));
    // This is 2^53 + 1 and the next id is 2^53. A double cannot tell them apart, so a program that
    // stored account ids as doubles would withdraw both at once.
    const uint big = show(*reminder, showLine(R"({"accountId":9007199254740993})"));
    const uint bigNeighbour = show(*reminder, showLine(R"({"accountId":9007199254740992})"));
    const uint max = show(*reminder, showLine(R"({"accountId":9223372036854775807})"));
    QVERIFY(seven && eight && none && negative && big && bigNeighbour && max);

    sendAndSettle(*reminder, R"({"key":1,"data":7})");
    QCOMPARE(server.closeRequests, QList<uint>{seven});
    sendAndSettle(*reminder, R"({"key":1,"data":-3})");
    // The service's list grows over the whole test, so each comparison also shows that nothing
    // else was withdrawn in between. Negative ids are matched here, unlike in the withdrawal by
    // reminder.
    QCOMPARE(server.closeRequests, (QList<uint>{seven, negative}));
    sendAndSettle(*reminder, R"({"key":1,"data":9007199254740993})");
    // The neighbour with the id one lower stays open until the general withdrawal at the end.
    QCOMPARE(server.closeRequests, (QList<uint>{seven, negative, big}));
    sendAndSettle(*reminder, R"({"key":1,"data":9223372036854775807})");
    QCOMPARE(server.closeRequests, (QList<uint>{seven, negative, big, max}));
    // No notification has account 12, so the count remains at four.
    sendAndSettle(*reminder, R"({"key":1,"data":12})");
    QCOMPARE(server.closeRequests.size(), 4);

    // Without an account id every notification goes, also those without one.
    reminder->send(R"({"key":1})");
    // Waits for the service to be empty instead of using sendAndSettle(), whose extra notification
    // would itself stay open.
    QVERIFY(waitUntil([this] { return server.open.isEmpty(); }));
    QVERIFY(server.closeRequests.contains(none));
    QVERIFY(server.closeRequests.contains(eight));
    QVERIFY(server.closeRequests.contains(bigNeighbour));
    QCOMPARE(reminder->errorLines, QStringList());
    quitCleanly(*reminder);
}

// Only account and reminder id together select a notification. The six shown here differ from the
// wanted one in the account, the case of the id, the id itself or the lack of an account.
void tst_Reminder::withdrawByReminder()
{
    auto reminder = startReminder();
    const uint match = show(*reminder, showLine(R"({"accountId":7,"remindId":"r1"})"));
    const uint otherAccount = show(*reminder, showLine(R"({"accountId":8,"remindId":"r1"})"));
    const uint otherCase = show(*reminder, showLine(R"({"accountId":7,"remindId":"R1"})"));
    const uint otherReminder = show(*reminder, showLine(R"({"accountId":7,"remindId":"r2"})"));
    const uint noAccount = show(*reminder, showLine(R"({"remindId":"r1"})"));
    const uint big = show(*reminder, showLine(R"({"accountId":9223372036854775807,"remindId":"r1"})"));
    QVERIFY(match && otherAccount && otherCase && otherReminder && noAccount && big);

    // Account ids below 1 withdraw nothing.
    sendAndSettle(*reminder, R"({"key":4,"data":{"accountId":0,"remindId":"r1"}})");
    sendAndSettle(*reminder, R"({"key":4,"data":{"accountId":-1,"remindId":"r1"}})");
    // The command has no account, and neither has one of the notifications. The two must not be
    // taken for a match.
    sendAndSettle(*reminder, R"({"key":4,"data":{"remindId":"r1"}})");
    QCOMPARE(server.closeRequests, QList<uint>());

    sendAndSettle(*reminder, R"({"key":4,"data":{"accountId":7,"remindId":"r1"}})");
    QCOMPARE(server.closeRequests, QList<uint>{match});
    // The largest 64-bit account id must get through this command exactly too.
    sendAndSettle(*reminder, R"({"key":4,"data":{"accountId":9223372036854775807,"remindId":"r1"}})");
    QCOMPARE(server.closeRequests, (QList<uint>{match, big}));
    QCOMPARE(reminder->errorLines, QStringList());
    quitCleanly(*reminder);
    // Six notifications and five from settling make eleven. Two were withdrawn by command and the
    // other nine on quitting; a second request for one already withdrawn would break the equality.
    QCOMPARE(server.closeRequests.size(), server.shown.size());
}

// The expected text stops at the opening bracket because the reason after it comes from the system
// and may vary.
void tst_Reminder::runsWithoutServiceSayingSoOnce_data()
{
    QTest::addColumn<bool>("sessionBus");
    QTest::addColumn<QString>("says");
    QTest::newRow("no session bus") << false << "reminder: no D-Bus session bus, notifications will not be shown (";
    QTest::newRow("no notification service")
        << true << "reminder: no desktop notification service on the session bus, notifications will not be shown "
                   "until one starts (";
}

void tst_Reminder::runsWithoutServiceSayingSoOnce()
{
    QFETCH(bool, sessionBus);
    QFETCH(QString, says);
    server.unregisterFrom(bus);
    // Puts the shared service back even if a check returns early. It is set up right after the
    // service has gone.
    auto guard = qScopeGuard([this] { server.registerOn(bus); });
    // Started directly, since startReminder() would wait in vain for a capability request.
    ReminderProcess reminder;
    // Changes the environment of the child alone; the test's own connection to the bus goes on
    // working.
    if (!sessionBus)
        reminder.setEnvironmentValue("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parlo-bus");
    reminder.start();
    // Each shown to no one; the program carries on.
    reminder.send(showLine(R"({"msgType":1})"));
    reminder.send(showLine(R"({"msgType":2005,"isOverdueReminder":true})"));
    reminder.send(R"({"key":1})");
    reminder.send(R"({"key":3,"data":{"mark_as_read":"Read"}})");
    reminder.send(Quit);
    QVERIFY(reminder.waitForExit());
    QCOMPARE(reminder.exitCode(), 0);
    // Two notifications could not be shown, but the user is told once.
    QCOMPARE(reminder.errorLines.size(), 1);
    QVERIFY2(reminder.errorLines.first().startsWith(says), qPrintable(reminder.errorLines.first()));
    QCOMPARE(reminder.output, QByteArray());
    QCOMPARE(server.shown.size(), 0);
}

void tst_Reminder::runsWithoutServiceAndPicksItUpLater()
{
    server.unregisterFrom(bus);
    auto guard = qScopeGuard([this] { server.registerOn(bus); });
    ReminderProcess reminder;
    reminder.start();
    // The warning proves that the program has looked for the service and found none. Registering
    // earlier could let it find the service at its first attempt.
    QVERIFY(waitUntil([&] { return !reminder.errorLines.isEmpty(); }));
    QCOMPARE(reminder.errorLines.size(), 1);
    QVERIFY(reminder.errorLines.first().startsWith("reminder: no desktop notification service"));
    // Makes the check at the end cover only what is said after the service has appeared.
    reminder.errorLines.clear();

    QVERIFY(server.registerOn(bus));
    // Dismissed only after the registration has succeeded, so a failure above still gets the
    // guard's own attempt.
    guard.dismiss();
    // Nothing was sent to the program in the meantime, so it must have noticed the new service by
    // itself.
    QVERIFY(waitUntil([this] { return server.capabilityRequests > 0; }));
    const uint id = show(reminder, showLine(R"({"msgType":1})", "found"));
    QVERIFY(id);
    QCOMPARE(server.shown.size(), 1);
    quitCleanly(reminder);
    QCOMPARE(server.closeRequests, QList<uint>{id});
    QCOMPARE(reminder.errorLines, QStringList());
    // Diagnostics go to standard output, each behind its time stamp.
    const QList<QByteArray> lines = reminder.output.split('\n');
    // Matches for example 09:05:30.125 at the start of a line. Empty pieces are skipped because
    // splitting leaves one after the last line feed.
    static const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d");
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            QVERIFY2(stamp.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    }
    // Without any output the loop above would check nothing and still pass.
    QVERIFY(!reminder.output.isEmpty());
}

void tst_Reminder::serviceRestartDropsItsNotifications()
{
    auto reminder = startReminder();
    const uint before = show(*reminder, showLine(R"({"accountId":5})"));
    QVERIFY(before);
    // Giving up the name and taking it again looks like a restart to the program, although it is
    // the same object in the test.
    server.unregisterFrom(bus);
    QVERIFY(server.registerOn(bus));
    // The first request came at the start, the second shows that the program has met the new
    // service. Going on earlier could send the marker while the old state still counts.
    QVERIFY(waitUntil([this] { return server.capabilityRequests == 2; }));

    // The old id means nothing to the new service: a gesture for it is not
    // answered, and it is not withdrawn.
    const uint marker = show(*reminder, showLine(R"({"marker":true})", "marker"));
    QVERIFY(marker);
    server.invokeAction(before, "default");
    QCOMPARE(linesBeforeMarker(*reminder, marker), QStringList());
    // Account 5 belonged to the notification from before the restart. The program must have
    // forgotten it, as the last check confirms for this command and for quitting alike.
    sendAndSettle(*reminder, R"({"key":1,"data":5})");
    quitCleanly(*reminder);
    QVERIFY(!server.closeRequests.contains(before));
}

void tst_Reminder::missingCapabilitiesAreSaidOnce()
{
    // Lacks both "actions" and "inline-reply", so both warnings are due.
    server.capabilities = QStringList{"body"};
    auto reminder = startReminder();
    const uint chat = show(*reminder, showLine(R"({"msgType":1})"));
    QVERIFY(chat);
    QVERIFY(show(*reminder, showLine(R"({"msgType":2005,"isOverdueReminder":true})")));
    // A new service without them says nothing new either.
    server.unregisterFrom(bus);
    QVERIFY(server.registerOn(bus));
    // Waits for the second round of questions, which gives the program its chance to repeat the
    // warnings.
    QVERIFY(waitUntil([this] { return server.capabilityRequests == 2; }));
    const uint again = show(*reminder, showLine(R"({"msgType":1})"));
    const uint marker = show(*reminder, showLine(R"({"marker":true})", "marker"));
    QVERIFY(again && marker);
    // Buttons it was never offered do not answer; a body click does.
    server.invokeAction(again, "other");
    server.invokeAction(again, "inline-reply");
    server.reply(again, "hi");
    // The list covers the run from its start: two services and several notifications, yet each
    // warning stands there once. The three gestures before it have left no line.
    QCOMPARE(linesBeforeMarker(*reminder, marker), (QStringList{NoButtons, NoInlineReply}));
    server.invokeAction(again, "default");
    // linesBeforeMarker() emptied the list, so the first line to appear is the answer to the body
    // click. The ignored gestures have left the notification open for it.
    QVERIFY(waitUntil([&] { return !reminder->errorLines.isEmpty(); }));
    QCOMPARE(reminder->errorLines, QStringList{R"({"data":{"msgType":1},"key":"location"})"});
    quitCleanly(*reminder);
}

// Runs the tests under a QCoreApplication, which provides the event loop that D-Bus and the
// process signals need without requiring a display.
QTEST_GUILESS_MAIN(tst_Reminder)
#include "tst_reminder.moc"
