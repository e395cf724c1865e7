// The board's lock: recursive, usable with QMutexLocker, and handed over to
// a waiting thread when the holder of a long job reaches a safe point.
#include "scenelock.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using whiteboard::SceneLock;

class TestSceneLock : public QObject
{
    Q_OBJECT

private slots:
    void recursiveAndExclusive();
    void handOverLetsTheWaiterIn();
    void handOverKeepsANestedHold();
};

void TestSceneLock::recursiveAndExclusive()
{
    SceneLock lock;
    QMutexLocker outer(&lock);
    QVERIFY(lock.tryLock());
    lock.unlock();

    bool elsewhere = true;
    std::unique_ptr<QThread> other(QThread::create([&] { elsewhere = lock.tryLock(); }));
    other->start();
    QVERIFY(other->wait(5000));
    QVERIFY(!elsewhere);

    outer.unlock();
    other.reset(QThread::create([&] {
        elsewhere = lock.tryLock();
        if (elsewhere)
            lock.unlock();
    }));
    other->start();
    QVERIFY(other->wait(5000));
    QVERIFY(elsewhere);
}

void TestSceneLock::handOverLetsTheWaiterIn()
{
    SceneLock lock;
    QSemaphore holding;
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    // A job that would hold the lock for ever, but for its hand-overs.
    std::unique_ptr<QThread> job(QThread::create([&] {
        QMutexLocker locker(&lock);
        holding.release();
        while (!stop.load()) {
            lock.handOver();
            ++steps;
        }
    }));
    job->start();
    holding.acquire();

    QVERIFY(lock.tryLock(5000));
    // The job waits for the lock back while this thread holds it.
    const int stepsWhileHeld = steps.load();
    QThread::yieldCurrentThread();
    QCOMPARE(steps.load(), stepsWhileHeld);
    stop = true;
    lock.unlock();
    QVERIFY(job->wait(5000));
}

void TestSceneLock::handOverKeepsANestedHold()
{
    SceneLock lock;
    QSemaphore holding;
    QSemaphore done;
    std::unique_ptr<QThread> job(QThread::create([&] {
        QMutexLocker outer(&lock);
        QMutexLocker inner(&lock);
        holding.release();
        // An outer level relies on the lock: waiters stay out.
        while (!done.tryAcquire())
            lock.handOver();
    }));
    job->start();
    holding.acquire();
    QVERIFY(!lock.tryLock(50));
    done.release();
    QVERIFY(job->wait(5000));
    QVERIFY(lock.tryLock());
    lock.unlock();
}

QTEST_MAIN(TestSceneLock)
#include "tst_scenelock.moc"
