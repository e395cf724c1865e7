/*
 * Checks that the allocation table follows objects made and deleted through the probe library, and
 * keeps still for deletes it has to ignore. A test makes objects or enters addresses by hand, then
 * looks at the table by count or by address. The table, g_bExit and g_memMutex are shared by the
 * whole process, so a test has to put back what it changes.
 */
#include "allocationregistry.h"
#include "registryprobe.h"
#include "trackednew.h"

#include <QScopeGuard>
#include <QtTest>

#include <cstring>

class tst_AllocationRegistry : public QObject
{
    Q_OBJECT

private slots:
    void trackedConstructionEntersBeforeUse();
    void libraryDeleteErasesEntry();
    void deleteOutsideLibraryLeavesTableAlone();
    void untrackedDeleteAndNullAreHarmless();
    void exitFlagStopsBothHalves();
    void reusedAddressReplacesEntry();
    void concurrentUse();
};

void tst_AllocationRegistry::trackedConstructionEntersBeforeUse()
{
    // Counts are compared with this one, not with zero, so entries already in the table do not
    // matter.
    const int before = corbel::trackedAllocationCount();
    ProbeObject* object = probeTrackedNew(7);
    QCOMPARE(object->value, 7);
    QCOMPARE(corbel::trackedAllocationCount(), before + 1);
    const AllocationSite site = corbel::trackedAllocation(object);
    QVERIFY(site.first);
    QVERIFY(std::strstr(site.first, "registryprobe.cpp"));
    QVERIFY(site.second > 0);
    probeDelete(object);
    QCOMPARE(corbel::trackedAllocationCount(), before);
}

void tst_AllocationRegistry::libraryDeleteErasesEntry()
{
    ProbeObject* object = probeTrackedNew(1);
    QVERIFY(corbel::trackedAllocation(object).first);
    probeDelete(object);
    QVERIFY(!corbel::trackedAllocation(object).first);
}

void tst_AllocationRegistry::deleteOutsideLibraryLeavesTableAlone()
{
    // The test executable has the standard operator delete: deleting a
    // tracked object here must not reach the library's replacement.
    ProbeObject* object = corbel::trackedNew<ProbeObject>(__FILE__, __LINE__);
    // The delete expression is split into destructor and operator delete, so the test picks which
    // operator delete frees the memory. The address then serves only as a key to the entry left
    // behind.
    void* address = object;
    const int before = corbel::trackedAllocationCount();
    object->~ProbeObject();
    void (*standardDelete)(void*) noexcept = &::operator delete;
    standardDelete(address);
    QCOMPARE(corbel::trackedAllocationCount(), before);
    QVERIFY(corbel::trackedAllocation(address).first);
    corbel::eraseAllocation(address);
}

void tst_AllocationRegistry::untrackedDeleteAndNullAreHarmless()
{
    const int before = corbel::trackedAllocationCount();
    probeDelete(probePlainNew());
    probeDelete(nullptr);
    QCOMPARE(corbel::trackedAllocationCount(), before);
}

void tst_AllocationRegistry::exitFlagStopsBothHalves()
{
    // A failing QCOMPARE or QVERIFY returns from the test at once; the guard still clears the flag
    // for the tests after it.
    auto restore = qScopeGuard([] { g_bExit = false; });
    ProbeObject* early = probeTrackedNew(1);
    g_bExit = true;
    const int before = corbel::trackedAllocationCount();
    ProbeObject* late = probeTrackedNew(2);
    QCOMPARE(corbel::trackedAllocationCount(), before);
    QVERIFY(!corbel::trackedAllocation(late).first);

    // While the flag is set, the delete must not even take the lock.
    QVERIFY(g_memMutex.tryLock());
    bool done = false;
    // The deletes run on a second thread while this one holds the mutex: a delete that locked it
    // would leave join() waiting for ever.
    std::thread other([&] {
        probeDelete(early);
        probeDelete(late);
        done = true;
    });
    other.join();
    g_memMutex.unlock();
    QVERIFY(done);
    QVERIFY(corbel::trackedAllocation(early).first); // stays: removal is off
    g_bExit = false;
    corbel::eraseAllocation(early);
}

void tst_AllocationRegistry::reusedAddressReplacesEntry()
{
    // The test object's own address is just a key here.
    corbel::enterAllocation(this, "first.cpp", 1);
    corbel::enterAllocation(this, "second.cpp", 2);
    const AllocationSite site = corbel::trackedAllocation(this);
    QCOMPARE(QByteArray(site.first), QByteArray("second.cpp"));
    QCOMPARE(site.second, 2);
    corbel::eraseAllocation(this);
    QVERIFY(!corbel::trackedAllocation(this).first);
}

void tst_AllocationRegistry::concurrentUse()
{
    const int before = corbel::trackedAllocationCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads make and delete 2000 objects each, so 8000 entries come and go and the
        // count ends where it began.
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i)
                probeDelete(probeTrackedNew(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(corbel::trackedAllocationCount(), before);
}

QTEST_GUILESS_MAIN(tst_AllocationRegistry)
#include "tst_allocationregistry.moc"
