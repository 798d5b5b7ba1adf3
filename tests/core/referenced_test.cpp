// Reference counting: owned objects die with their last reference (or at the next deferred
// deletion), unowned ones never do, and ownership cannot be taken by another object made in the
// same expression.
#include <gtest/gtest.h>

#include "core/referenced.h"
#include "support/forked_child.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
    int liveCounted = 0;

    class eCounted : public eReferenced
    {
    public:
        eCounted() { ++liveCounted; }
        eCounted(const eCounted& other) : eReferenced(other) { ++liveCounted; }
        ~eCounted() override { --liveCounted; }
    };

    class eDeferredCounted : public eCounted
    {
    public:
        eDeferredCounted() { SetDeferred(); }
    };

    // Holds the last reference to another deferred object and drops it when deleted.
    class eDeferredOwner : public eDeferredCounted
    {
    public:
        explicit eDeferredOwner(eReferenced* held) : held(held) {}
        ~eDeferredOwner() override { held->Release(); }

    private:
        eReferenced* held;
    };

    // Takes a counted temporary while being made: in the same expression as its own allocation.
    class eHolder : public eCounted
    {
    public:
        explicit eHolder(const eCounted& temporary) : temporaryWasOwned(temporary.IsOwned()) {}
        bool temporaryWasOwned;
    };

    // References itself while being constructed (registering somewhere), then drops it.
    class eSelfReferencing : public eCounted
    {
    public:
        eSelfReferencing()
        {
            AddRef();
            Release();
        }
    };
}

TEST(Referenced, OwnedObjectStartsWithOneAndDiesWithTheLastRelease)
{
    liveCounted = 0;
    auto* object = eReferenced::New<eCounted>();
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_TRUE(object->IsOwned());
    object->AddRef();
    object->Release();
    EXPECT_EQ(liveCounted, 1);
    object->Release();
    EXPECT_EQ(liveCounted, 0);
}

TEST(Referenced, StaticMemberStackAndCopiesAreNeverDeletedByTheirCount)
{
    liveCounted = 0;
    static eCounted staticObject;
    eCounted stackObject;
    for (eCounted* object : {&staticObject, &stackObject})
    {
        EXPECT_EQ(object->RefCount(), 0);
        object->AddRef();
        object->Release();
        EXPECT_FALSE(object->IsOwned());
    }
    auto* owned = eReferenced::New<eCounted>();
    for (int i = 0; i < 4; ++i)
        owned->AddRef();
    eCounted copy(*owned);
    EXPECT_EQ(copy.RefCount(), 0);
    EXPECT_EQ(copy.Flags(), 0);
    for (int i = 0; i < 5; ++i)
        owned->Release();
}

TEST(Referenced, TemporaryInTheSameExpressionDoesNotTakeOwnership)
{
    liveCounted = 0;
    auto* holder = eReferenced::New<eHolder>(eCounted());
    EXPECT_FALSE(holder->temporaryWasOwned);
    EXPECT_TRUE(holder->IsOwned());
    EXPECT_EQ(holder->RefCount(), 1);
    holder->Release();
    EXPECT_EQ(liveCounted, 0);

    auto* self = eReferenced::New<eSelfReferencing>();
    EXPECT_EQ(liveCounted, 1) << "references taken and dropped during construction do not delete";
    EXPECT_EQ(self->RefCount(), 1);
    self->Release();
    EXPECT_EQ(liveCounted, 0);
}

TEST(Referenced, DeferredObjectsWaitForTheEndOfTheFrame)
{
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        liveCounted = 0;
        auto* first = eReferenced::New<eDeferredCounted>();
        auto* second = eReferenced::New<eDeferredCounted>();
        first->Release();
        second->Release();
        if (liveCounted != 2 || DeferredObjectCount() != 2)
            _exit(10);
        DeleteDeferredObjects();
        if (liveCounted != 0 || DeferredObjectCount() != 0)
            _exit(11);
        DeleteDeferredObjects();
        _exit(0);
    });
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(Referenced, StopDeferredReleaseDeletesQueuedAndLaterObjectsAtOnce)
{
    // Switching deferral off is for good: run it in a copy of the process.
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        liveCounted = 0;
        auto* queued = eReferenced::New<eDeferredCounted>();
        queued->Release();
        auto* later = eReferenced::New<eDeferredCounted>();
        StopDeferredRelease();
        if (liveCounted != 1)
            _exit(10);
        later->Release();
        _exit(liveCounted == 0 ? 0 : 11);
    });
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(Referenced, CountOverflowIsFatal)
{
    struct eNearLimit : eCounted
    {
        explicit eNearLimit(int32_t start) { SetRefCount(start); }
    };
    eNearLimit accepted(0x7FFFFFFD);
    accepted.AddRef();
    EXPECT_EQ(accepted.RefCount(), 0x7FFFFFFE) << "0x7FFFFFFE is still accepted";

    KvBaseTest::eForkedResult overflow = KvBaseTest::RunForked([] {
        eNearLimit object(0x7FFFFFFE);
        object.AddRef();
        _exit(0);
    });
    EXPECT_EQ(overflow.exitCode, 1);
    EXPECT_NE(overflow.output.find("Reference count overflow (eReferenced:82)\n"), std::string::npos) << overflow.output;
}

TEST(Referenced, ReleasesFromTheDeletionsOfADeferredPassFollowTheDeferralState)
{
    // A deferred object dropped by the destructor of another one: DeleteDeferredObjects leaves it
    // for its next call, StopDeferredRelease deletes it at once.
    struct Case
    {
        const char* name;
        void (*pass)();
        int liveAfterFirstPass;
    };
    const Case cases[] = {
        {"DeleteDeferredObjects", &DeleteDeferredObjects, 1},
        {"StopDeferredRelease", &StopDeferredRelease, 0},
    };
    for (const Case& c : cases)
    {
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&c] {
            liveCounted = 0;
            auto* owner = eReferenced::New<eDeferredOwner>(eReferenced::New<eDeferredCounted>());
            owner->Release();
            c.pass();
            if (liveCounted != c.liveAfterFirstPass || DeferredObjectCount() != size_t(c.liveAfterFirstPass))
                _exit(10 + liveCounted);
            DeleteDeferredObjects();
            _exit(liveCounted == 0 ? 0 : 20);
        });
        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.output;
    }
}

TEST(Referenced, DeferredObjectsReleasedOnManyThreadsAreDeletedOnceEach)
{
    static std::atomic<int> live{0};
    static std::atomic<int> destroyed{0};
    struct eShared : eReferenced
    {
        eShared()
        {
            SetDeferred();
            ++live;
        }
        ~eShared() override
        {
            --live;
            ++destroyed;
        }
    };
    live = 0;
    destroyed = 0;
    constexpr int kThreads = 4;
    constexpr int kObjects = 2000;
    std::vector<eShared*> objects;
    for (int i = 0; i < kObjects; ++i)
    {
        objects.push_back(eReferenced::New<eShared>());
        for (int r = 1; r < kThreads; ++r)
            objects.back()->AddRef();  // one reference per releasing thread
    }
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (eShared* object : objects)
                object->Release();
            --running;
        });
    while (running.load() != 0)
        DeleteDeferredObjects();
    for (std::thread& thread : threads)
        thread.join();
    DeleteDeferredObjects();
    EXPECT_EQ(destroyed.load(), kObjects);
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(DeferredObjectCount(), 0u);
}

TEST(Referenced, OverAlignedClassesKeepTheirAlignment)
{
    struct alignas(64) eWide : eCounted
    {
        float lanes[16];
    };
    liveCounted = 0;
    std::vector<eWide*> objects;
    for (int i = 0; i < 32; ++i)
    {
        objects.push_back(eReferenced::New<eWide>());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(objects.back()) % 64, 0u) << i;
    }
    for (eWide* object : objects)
        object->Release();
    EXPECT_EQ(liveCounted, 0);
}
