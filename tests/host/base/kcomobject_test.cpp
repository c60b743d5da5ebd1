/*
 * Tests the kfc::KComObject wrapper, which adds reference counting and interface lookup to a plain
 * class. An object starts with one reference from create; when the last is released, finalRelease
 * runs and then the destructor. The tests share global counters, so they reset the plain ones they
 * read before creating an object.
 */
#include "kfc/kcomobject.h"

#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Changed by lockModule and unlockModule and not reset by the tests, so an object that leaks in
// one test would upset the count in the next.
std::atomic<long> liveObjects{0};
int destroyed = 0;
int finalReleases = 0;

// An object whose release hook takes and drops a reference to itself, as a
// medium released at the end may do.
class Probe : public IEnumFORMATETC
{
public:
    using PrimaryInterface = IEnumFORMATETC;
    static const IID &primaryInterfaceId() { return IID_IEnumFORMATETC; }

    explicit Probe(int *marker) : m_marker(marker) {}
    // The counter's address comes in through create. A plain int is enough, because even in the
    // threaded test the last release happens after the threads are joined.
    virtual ~Probe() { ++*m_marker; }

    void finalRelease()
    {
        ++finalReleases;
        // The count rises and falls again after the last reference has gone. A wrapper that
        // destroyed its object at each fall to zero would do so twice.
        AddRef();
        Release();
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG, FORMATETC *, ULONG *) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC **) override { return E_NOTIMPL; }

private:
    int *m_marker;
};

using ProbeObject = kfc::KComObject<Probe, kfc::KMultiThreadModel>;

} // namespace

// Stands outside the unnamed namespace so that the wrapper's code can link to it.
long lockModule()
{
    return ++liveObjects;
}

long unlockModule()
{
    return --liveObjects;
}

TEST(KComObject, CountsReferencesAndAnswersItsInterfacesOnly)
{
    destroyed = 0;
    finalReleases = 0;
    ProbeObject *object = ProbeObject::create(&destroyed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(liveObjects.load(), 1);

    void *out = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    // Both interfaces must give the same address, as COM compares objects by their IUnknown
    // pointer.
    EXPECT_EQ(out, static_cast<IEnumFORMATETC *>(object));
    ASSERT_EQ(object->QueryInterface(IID_IEnumFORMATETC, &out), S_OK);
    EXPECT_EQ(out, static_cast<IEnumFORMATETC *>(object));
    // Starts from a non-null value to prove that a failed query clears it.
    out = object;
    EXPECT_EQ(object->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // One from create, two from the answered queries.
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(finalReleases, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(finalReleases, 1);
    // The hook's own AddRef and Release did not destroy it again.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(liveObjects.load(), 0);
}

TEST(KComObject, ReleasesFromManyThreadsDestroyExactlyOnce)
{
    destroyed = 0;
    ProbeObject *object = ProbeObject::create(&destroyed);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 1000;
    // With the one from create this makes 8001 references. The threads give back 8 times 1000, so
    // one is left and the object must survive until the release below.
    for (int i = 0; i < kThreads * kPerThread; ++i)
        object->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < kPerThread; ++i)
                object->Release();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}
