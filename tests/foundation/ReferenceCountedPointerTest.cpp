/*
 * Checks how ReferenceCountedPointer keeps one current object and any replaced objects that are
 * still borrowed. Acquire hands out the current pointer and counts a borrow, Release gives one
 * back, and Set swaps in a new object. Set deletes the old object at once only if nobody borrows
 * it. Tracked bumps a caller's counter in its destructor, so each test reads deletions as plain
 * numbers, and LogCapture shows which calls report failed assertions.
 */
#include "foundation/ReferenceCountedPointer.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

class Tracked {
public:
    explicit Tracked(int& deleted)
        : _deleted(deleted)
    {
    }
    // Each destruction adds exactly one to the counter the test passed in, so deletion counts can
    // be compared directly.
    virtual ~Tracked() { ++_deleted; }

private:
    int& _deleted;
};

using Holder = ReferenceCountedPointer<Tracked>;

} // namespace

TEST(ReferenceCountedPointer, ReplacedObjectLivesUntilItsLastBorrowerReleasesIt)
{
    LogCapture capture;
    int deletedA = 0;
    int deletedB = 0;
    auto* a = new Tracked(deletedA);
    auto* b = new Tracked(deletedB);
    {
        Holder holder;
        holder.Set(a);
        // Two acquires mean a needs two releases before it can be deleted.
        EXPECT_EQ(holder.Acquire(), a);
        EXPECT_EQ(holder.Acquire(), a);
        // Replacing a while it has two borrows sets it aside instead of deleting it; b becomes the
        // current object.
        holder.Set(b);
        EXPECT_EQ(deletedA, 0);
        holder.Release(a);
        EXPECT_EQ(deletedA, 0);
        // The second release brings a's borrow count to zero, so it is deleted here rather than
        // when the holder is destroyed.
        holder.Release(a);
        EXPECT_EQ(deletedA, 1);
        EXPECT_EQ(deletedB, 0);
    }
    // Leaving the scope destroys the holder, which deletes its current object b.
    EXPECT_EQ(deletedB, 1);
    EXPECT_TRUE(capture.Records().empty());
}

TEST(ReferenceCountedPointer, UnborrowedObjectIsDeletedWhenReplaced)
{
    int deletedA = 0;
    int deletedB = 0;
    Holder holder;
    // With no borrows outstanding, replacing deletes the old object immediately; Set(nullptr)
    // below empties the holder the same way.
    holder.Set(new Tracked(deletedA));
    holder.Set(new Tracked(deletedB));
    EXPECT_EQ(deletedA, 1);
    EXPECT_EQ(deletedB, 0);
    holder.Set(nullptr);
    EXPECT_EQ(deletedB, 1);
    EXPECT_EQ(holder.Acquire(), nullptr);
}

TEST(ReferenceCountedPointer, HoldersOwnReferenceIsNeverGivenAway)
{
    LogCapture capture;
    int deleted = 0;
    auto* object = new Tracked(deleted);
    Holder holder;
    holder.Set(object);
    // Releasing the current object without a matching Acquire logs one failed assertion on false
    // and does not drop the holder's own reference, so the object survives.
    holder.Release(object);
    EXPECT_EQ(capture.Count(LogCapture::Assertion("false")), 1u);
    EXPECT_EQ(deleted, 0);
    // Still current with the holder's reference: an acquire and release pair
    // works as before.
    EXPECT_EQ(holder.Acquire(), object);
    holder.Release(object);
    EXPECT_EQ(capture.Count(LogCapture::Assertion("false")), 1u);
    holder.Set(nullptr);
    EXPECT_EQ(deleted, 1);
}

TEST(ReferenceCountedPointer, EmptyHolderAndNullOrUnknownReleases)
{
    LogCapture capture;
    Holder holder;
    EXPECT_EQ(holder.Acquire(), nullptr);
    // Releasing null on an empty holder is ignored without a log line.
    holder.Release(nullptr);
    EXPECT_TRUE(capture.Records().empty());

    int deleted = 0;
    Tracked stranger(deleted);
    // An object the holder never handed out is reported once and left undeleted.
    holder.Release(&stranger);
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{LogCapture::Assertion("false")});
    EXPECT_EQ(deleted, 0);
}

TEST(ReferenceCountedPointer, ScopedReferenceBorrowsAndGivesBack)
{
    int deletedA = 0;
    int deletedB = 0;
    auto* a = new Tracked(deletedA);
    Holder holder;
    {
        // A Reference taken from an empty holder converts to false.
        Holder::Reference empty(holder);
        EXPECT_FALSE(empty);
    }
    holder.Set(a);
    {
        Holder::Reference reference(holder);
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference.Get(), a);
        // The Reference still borrows a, so replacing it keeps a alive until the Reference's scope
        // ends and it gives the borrow back.
        holder.Set(new Tracked(deletedB));
        EXPECT_EQ(deletedA, 0);
    }
    EXPECT_EQ(deletedA, 1);
    EXPECT_EQ(deletedB, 0);
}

TEST(ReferenceCountedPointer, DestroyingTheHolderWhileBorrowedReportsAndLeavesTheObject)
{
    LogCapture capture;
    int deleted = 0;
    auto* object = new Tracked(deleted);
    {
        Holder holder;
        holder.Set(object);
        EXPECT_EQ(holder.Acquire(), object);
    }
    // Destroying the holder while its current object is still acquired reports the old-objects
    // check, not the current-object check, and deletes nothing; the test frees the object itself.
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("_referencedOldObjects.empty()")));
    EXPECT_FALSE(capture.Has(LogCapture::Assertion("_currentObject.first == NULL")));
    // The holder does not delete what is still borrowed.
    EXPECT_EQ(deleted, 0);
    delete object;
}
