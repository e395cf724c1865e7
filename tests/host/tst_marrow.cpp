// The account stand-in: request delivery, keys, settings and the shared
// worker.
#include "accountbase.h"
#include "datainfomodel.h"
#include "requesttransport.h"
#include "smalldisk.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Answers inline, twice, then lingers before returning: the account must
// still deliver once, and not while the request call is running.
class EagerTransport final : public RequestTransport
{
public:
    // The first reply must arrive as the data plus "!", so "abc" becomes "abc!"; the second is the
    // one the account has to drop. The flag is set only after the sleep, so a callback that runs
    // inside this call still reads it as false.
    void request(int command, const QByteArray& data, Reply reply) override
    {
        lastCommand = command;
        reply(0, data + "!");
        reply(0, "second");
        QThread::msleep(20); // room for a premature delivery to show
        returned = true;
    }
    int lastCommand = 0;
    std::atomic_bool returned{false};
};

// Keeps the replies for the test to give later, from any thread.
class HeldTransport final : public RequestTransport
{
public:
    // Stores the reply, so it can still be called after the request has returned and even after
    // the account is destroyed.
    void request(int, const QByteArray&, Reply reply) override { replies.append(reply); }
    QList<Reply> replies;
};

// What a callback saw, written on the delivering thread and read by the test. The plain fields may
// be read only once done has been acquired: the callback releases it last, which puts its writes
// before the test's reads.
struct Delivery
{
    // Atomic because a second delivery would raise it while the test thread reads it, with no
    // semaphore between the two.
    QAtomicInt calls;
    std::atomic_bool beforeReturn{false};
    QThread* thread = nullptr;
    int code = 0;
    QByteArray data;
    QSemaphore done;
};

// The same 32 bytes at each call, so an account built later in a test can open the key file an
// earlier one wrote.
QByteArray masterKey()
{
    return QByteArray(32, '\x5a');
}

} // namespace

// QtTest runs each private slot as a test of its own. Those that touch files work in a fresh
// temporary folder, so keys and settings do not pass from one test to the next.
class TestMarrow : public QObject
{
    Q_OBJECT

private slots:
    void replyComesLaterOnceOnTheReplyThread();
    void replyWithoutTransport();
    void lateReplyAfterAccountIsGone();
    void encryptDecrypt();
    void keysPersistOnlyWithMasterKey();
    void damagedKeyFileKeepsEarlierKeys();
    void garbageInTheKeyFileIsLeftAlone();
    void writesThatFailLeaveKeysAndSettingsWhole();
    void settingsPersistAndAreThreadSafe();
    void sharedWorkerRunsInOrder();
    void storageLivesInTheAccountFolder();
    void stateSignal();
};

void TestMarrow::replyComesLaterOnceOnTheReplyThread()
{
    QTemporaryDir dir;
    AccountBase account("alice", dir.path());
    EagerTransport transport;
    account.setRequestTransport(&transport);
    Delivery delivery;
    account.sendRequest(
        315, "abc",
        [&delivery, &transport](int code, const QByteArray& data) {
            // True if the callback overtook the transport's request call. The pause in that call
            // makes an inline or premature delivery land here before the flag is set.
            delivery.beforeReturn = !transport.returned.load();
            delivery.thread = QThread::currentThread();
            delivery.code = code;
            delivery.data = data;
            delivery.calls.ref();
            delivery.done.release();
        },
        0, {});
    QVERIFY(delivery.done.tryAcquire(1, 5000));
    QTest::qWait(20); // a second delivery would have shown by now
    QCOMPARE(delivery.calls.loadRelaxed(), 1);
    QVERIFY(!delivery.beforeReturn);
    QVERIFY(delivery.thread != QThread::currentThread());
    // Being off the test's thread is not enough: the name also tells the reply thread from the
    // shared worker.
    QCOMPARE(delivery.thread->objectName(), QStringLiteral("marrow_reply"));
    QCOMPARE(transport.lastCommand, 315);
    QCOMPARE(delivery.code, 0);
    QCOMPARE(delivery.data, QByteArray("abc!"));
    // The transport is declared after the account and so is destroyed before it; the account must
    // not be left holding a pointer to it.
    account.setRequestTransport(nullptr);
}

// With no transport set, the caller learns of the failure twice: sendRequest returns false, and
// the callback still runs, with code -1 and the reason as its data. Code that waits for the
// callback therefore does not hang.
void TestMarrow::replyWithoutTransport()
{
    QTemporaryDir dir;
    AccountBase account("alice", dir.path());
    Delivery delivery;
    QVERIFY(!account.sendRequest(
        311, {},
        [&delivery](int code, const QByteArray& data) {
            delivery.code = code;
            delivery.data = data;
            delivery.done.release();
        },
        0, {}));
    QVERIFY(delivery.done.tryAcquire(1, 5000));
    QCOMPARE(delivery.code, -1);
    QCOMPARE(delivery.data, QByteArray("not connected"));
}

// The account dies at the end of the inner block while the transport still holds its reply. The
// transport and the flag are declared outside that block, so the late call itself touches only
// living objects of the test.
void TestMarrow::lateReplyAfterAccountIsGone()
{
    QTemporaryDir dir;
    HeldTransport transport;
    bool called = false;
    {
        AccountBase account("alice", dir.path());
        account.setRequestTransport(&transport);
        account.sendRequest(313, "x", [&called](int, const QByteArray&) { called = true; }, 0, {});
    }
    QCOMPARE(transport.replies.size(), 1);
    // The reply comes from a foreign thread with the account already gone, and must be dropped
    // quietly. Waiting for the thread to end is what lets the plain bool be read afterwards
    // without a lock.
    QThread* late = QThread::create([&transport] { transport.replies.first()(0, "late"); });
    late->start();
    QVERIFY(late->wait(5000));
    delete late;
    QVERIFY(!called);
}

// Keys are looked up by node id and number together. The first encrypt for a pair makes the key
// and returns it, later ones return the same key, and an empty result means failure.
void TestMarrow::encryptDecrypt()
{
    QTemporaryDir dir;
    AccountBase account("alice", dir.path());
    QVERIFY(!account.containsSecureKey("node-1", 4));
    QByteArray cipher;
    const QByteArray key = account.encrypt(cipher, "plain content", "node-1", 4);
    QCOMPARE(key.size(), 32);
    QVERIFY(account.containsSecureKey("node-1", 4));
    QVERIFY(!cipher.contains("plain content"));

    QByteArray plain;
    QVERIFY(account.decrypt(plain, cipher, "node-1", 4));
    QCOMPARE(plain, QByteArray("plain content"));
    // The same node keeps its key; another node gets its own.
    QByteArray again;
    QCOMPARE(account.encrypt(again, "v2", "node-1", 4), key);
    QVERIFY(account.encrypt(again, "v2", "node-2", 4) != key);
    // A cipher does not open as another node's, nor once altered.
    QByteArray other;
    QVERIFY(!account.decrypt(other, cipher, "node-2", 4));
    // The number counts as much as the id: 5 fails although "node-1" has a key under 4.
    QVERIFY(!account.decrypt(other, cipher, "node-1", 5));
    QByteArray altered = cipher;
    // Flips the lowest bit of the middle byte and keeps the length, so only an authentication
    // check can notice the change.
    altered[altered.size() / 2] = char(altered.at(altered.size() / 2) ^ 1);
    QVERIFY(!account.decrypt(other, altered, "node-1", 4));
    QVERIFY(!account.decrypt(other, cipher.left(10), "node-1", 4));
    // The four refused calls above must leave the output untouched, so a caller never receives
    // text that failed its check.
    QVERIFY(other.isEmpty());
    // An empty node id cannot name a key, so nothing is encrypted and the returned key is empty.
    QVERIFY(account.encrypt(other, "x", QString(), 4).isEmpty());

    // A key from another device decrypts that device's content.
    AccountBase phone("alice", dir.filePath("phone"));
    QVERIFY(phone.addSecureKey("node-1", 4, key));
    QVERIFY(phone.decrypt(other, cipher, "node-1", 4));
    QCOMPARE(other, QByteArray("plain content"));
}

// Contrasts an account with a master key, whose keys come back after a restart, with one without,
// whose keys end with the object. Both share the root folder but have separate data folders by
// name.
void TestMarrow::keysPersistOnlyWithMasterKey()
{
    QTemporaryDir dir;
    QByteArray cipher;
    QByteArray memoryCipher;
    {
        AccountBase account("alice", dir.path(), masterKey());
        QVERIFY(!account.encrypt(cipher, "kept", "n1", 4).isEmpty());
        AccountBase volatileAccount("bob", dir.path());
        QVERIFY(!volatileAccount.encrypt(memoryCipher, "lost", "n1", 4).isEmpty());
    }
    AccountBase account("alice", dir.path(), masterKey());
    QByteArray plain;
    QVERIFY(account.decrypt(plain, cipher, "n1", 4));
    QCOMPARE(plain, QByteArray("kept"));
    {
        // The expected warning has to be announced before the constructor that prints it; QtTest
        // fails the test if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not open with this master key"));
        AccountBase wrongMaster("alice", dir.path(), QByteArray(32, 'x'));
        QVERIFY(!wrongMaster.containsSecureKey("n1", 4));
        // Under the wrong master key the account still encrypts, but the new key for n2 must not
        // reach the file, or the file would hold records under two master keys.
        QVERIFY(!wrongMaster.encrypt(plain, "other", "n2", 4).isEmpty());
    }
    // The wrong key neither destroyed nor mixed into the file.
    AccountBase again("alice", dir.path(), masterKey());
    QVERIFY(again.containsSecureKey("n1", 4));
    QVERIFY(!again.containsSecureKey("n2", 4));
    // A new account with the same name and folder as the earlier one finds no key, because that
    // one had nowhere to save it.
    AccountBase volatileAccount("bob", dir.path());
    QVERIFY(!volatileAccount.containsSecureKey("n1", 4));
    QVERIFY(!QFile::exists(QDir(volatileAccount.dataPath()).filePath("securekeys.dat")));
}

void TestMarrow::damagedKeyFileKeepsEarlierKeys()
{
    QTemporaryDir dir;
    QByteArray cipher;
    QString keyFile;
    {
        AccountBase account("alice", dir.path(), masterKey());
        account.encrypt(cipher, "first", "n1", 4);
        QByteArray second;
        account.encrypt(second, "second", "n2", 4);
        keyFile = QDir(account.dataPath()).filePath("securekeys.dat");
    }
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // ReadWrite opens the file without emptying it. The keys were added in the order n1, n2, so
    // cutting five bytes damages only the record of n2.
    QVERIFY(file.resize(file.size() - 5)); // a crash cut the last record
    file.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged tail"));
    {
        AccountBase account("alice", dir.path(), masterKey());
        QVERIFY(account.containsSecureKey("n1", 4));
        QVERIFY(!account.containsSecureKey("n2", 4));
        QByteArray third;
        // A key added after the damage must follow the last whole record. Written behind the stump
        // of n2, it would be out of reach for the next account that reads the file.
        account.encrypt(third, "third", "n3", 4);
    }
    AccountBase account("alice", dir.path(), masterKey());
    QVERIFY(account.containsSecureKey("n1", 4));
    QVERIFY(account.containsSecureKey("n3", 4));
}

// Unlike a cut record, which is dropped so that writing can go on, bytes that are no record at all
// stop the account from changing the file. Keys before them still load.
void TestMarrow::garbageInTheKeyFileIsLeftAlone()
{
    QTemporaryDir dir;
    QString keyFile;
    {
        AccountBase account("alice", dir.path(), masterKey());
        QByteArray cipher;
        account.encrypt(cipher, "first", "n1", 4);
        keyFile = QDir(account.dataPath()).filePath("securekeys.dat");
    }
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::Append));
    QVERIFY(file.write("garbage, not a record") > 0); // no crash leaves this
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The snapshot is taken before an account opens the file, so the comparison at the end covers
    // both loading and the attempt to add a key.
    const QByteArray damaged = file.readAll();
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is damaged after byte .* left as it is"));
    {
        AccountBase account("alice", dir.path(), masterKey());
        QVERIFY(account.containsSecureKey("n1", 4));
        QByteArray cipher;
        // Encrypting still succeeds here, although the key for n2 cannot be added to the file.
        QVERIFY(!account.encrypt(cipher, "second", "n2", 4).isEmpty());
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), damaged);
}

void TestMarrow::writesThatFailLeaveKeysAndSettingsWhole()
{
    QTemporaryDir dir;
    AccountBase account("alice", dir.path(), masterKey());
    QByteArray cipher;
    QVERIFY(!account.encrypt(cipher, "first", "n1", 4).isEmpty());
    // Creates the settings file, so there is an earlier content that the failed save has to
    // preserve.
    account.dataInfoModel()->saveTessaryOffset(5);
    // Reads from the disk at each call, so the comparisons see the files and not what the account
    // holds in memory.
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString keyFile = QDir(account.dataPath()).filePath("securekeys.dat");
    const QString settingsFile = QDir(account.dataPath()).filePath("datainfo.json");
    const QByteArray keys = contents(keyFile);
    const QByteArray settings = contents(settingsFile);

    {
        // Room for part of a key record: a write cut short, as on a disk
        // that fills up while it is written.
        const FileSizeLimit limit(rlim_t(keys.size() + 10));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write the key file"));
        // A key that could not be stored must not be used: the result is empty, since content
        // encrypted with it could not be opened after a restart.
        QVERIFY(account.encrypt(cipher, "second", "n2", 4).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write the settings .* File too large"));
        // Twice the key file's size is sure to pass the limit: with a key file of 100 bytes the
        // limit is 110, and the ids alone take 200.
        account.dataInfoModel()->saveTessaryPrefetchIds(QByteArray(keys.size() * 2, 'x'));
    }
    // Whatever part of the new record reached the disk has to be removed again, or the next record
    // would follow a stump.
    QCOMPARE(contents(keyFile), keys);
    QCOMPARE(contents(settingsFile), settings);

    // Later keys follow the last whole record, and every one opens.
    QVERIFY(!account.encrypt(cipher, "third", "n3", 4).isEmpty());
    AccountBase reopened("alice", dir.path(), masterKey());
    QVERIFY(reopened.containsSecureKey("n1", 4));
    QVERIFY(!reopened.containsSecureKey("n2", 4));
    QVERIFY(reopened.containsSecureKey("n3", 4));
    // A separate model reads the file itself; the offset saved before the failure must still be
    // there.
    QCOMPARE(DataInfoModel(settingsFile).tessaryOffset(), qint64(5));
}

void TestMarrow::settingsPersistAndAreThreadSafe()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("datainfo.json");
    {
        DataInfoModel model(path);
        QCOMPARE(model.tessaryOffset(), qint64(0));
        QVERIFY(model.tessaryPrefetchIds().isEmpty());
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads.append(QThread::create([&model, t] {
                for (int i = 0; i < 25; ++i) {
                    // Thread 2, for example, saves 200 to 224. Which thread saves last is open, so
                    // the loop asserts nothing about the values and the offset is set again once
                    // all have ended.
                    model.saveTessaryOffset(t * 100 + i);
                    model.saveTessaryPrefetchIds(R"(["a","b"])");
                    model.tessaryInitParameters();
                }
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        // This is 2^53 + 1, which a double cannot hold: kept as a plain JSON number it would come
        // back as 9007199254740992.
        model.saveTessaryOffset(Q_INT64_C(9007199254740993));
        // The length is given because the text starts with a zero byte, where a C string would
        // end: 1 + 7 + 1 = 9 bytes. The last byte is not valid UTF-8, so the value cannot be
        // stored as plain JSON text either.
        model.saveTessaryInitParameters(QByteArray("\x00{bytes}\xff", 9));
        model.saveTessaryCapacity(10);
        model.saveTessaryUseCapacity(4);
        model.saveTessaryEnablePassword(true);
    }
    // A second model on the same path, so these values can only come from the file.
    DataInfoModel model(path);
    QCOMPARE(model.tessaryOffset(), Q_INT64_C(9007199254740993));
    QCOMPARE(model.tessaryPrefetchIds(), QByteArray(R"(["a","b"])"));
    QCOMPARE(model.tessaryInitParameters(), QByteArray("\x00{bytes}\xff", 9));
    QCOMPARE(model.tessaryCapacity(), qint64(10));
    QCOMPARE(model.tessaryUseCapacity(), qint64(4));
    QVERIFY(model.tessaryEnablePassword());

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{broken");
    file.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignoring unreadable settings"));
    DataInfoModel broken(path);
    // An unreadable file counts as no settings: the offset is back at the 0 a new model starts
    // with.
    QCOMPARE(broken.tessaryOffset(), qint64(0));
}

// The list and the thread pointer need no lock: only jobs on the one worker write them, and the
// test reads them after the semaphore.
void TestMarrow::sharedWorkerRunsInOrder()
{
    QList<int> order;
    QThread* worker = nullptr;
    QSemaphore done;
    ThreadManager* manager = ThreadManager::getInstance();
    QCOMPARE(ThreadManager::getInstance(), manager);
    for (int i = 0; i < 50; ++i) {
        manager->invoke(
            [&order, &worker, i] {
                order.append(i);
                worker = QThread::currentThread();
            },
            true);
    }
    // This job is the marker: as jobs run in the order they were given, its release means that the
    // 50 before it are done.
    manager->invoke([&done] { done.release(); }, false);
    QVERIFY(done.tryAcquire(1, 5000));
    QCOMPARE(order.size(), 50);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(order.at(i), i);
    QVERIFY(worker != QThread::currentThread());
    QCOMPARE(worker->objectName(), QStringLiteral("marrow_worker"));
}

void TestMarrow::storageLivesInTheAccountFolder()
{
    QTemporaryDir dir;
    // Simply joined to the root, this name would lead out of it.
    AccountBase account("../escape", dir.path());
    // The added slash keeps a sibling folder whose name merely starts with the root's name from
    // passing.
    QVERIFY(account.dataPath().startsWith(dir.path() + '/'));
    QVERIFY(!account.dataPath().contains("/../"));
    QVERIFY(account.storage());
    QVERIFY(account.storage()->tessaryStorage());
    QVERIFY(account.storage()->tessaryStorage()->databasePath().startsWith(account.dataPath()));
    QVERIFY(!account.transferManager());
}

// Only a change is signalled. The first 0 counts as one, so a new account is not yet in state 0;
// the repeated 0 is silent, leaving two signals for three calls.
void TestMarrow::stateSignal()
{
    QTemporaryDir dir;
    AccountBase account("alice", dir.path());
    QSignalSpy spy(&account, &AccountBase::stateChanged);
    account.setState(0);
    account.setState(0);
    account.setState(3);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    QCOMPARE(spy.at(1).at(0).toInt(), 3);
}

// The event loop that qWait needs comes from a QCoreApplication, so no display is required. The
// moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMarrow)
#include "tst_marrow.moc"
