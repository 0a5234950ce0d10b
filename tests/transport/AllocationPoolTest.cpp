/*
 * Tests of AllocationPool<Item> covering reuse order, trimming to the pool limit, GetMany's limits
 * and argument checks, refused releases, reporting at destruction and the constructor's limit
 * check. Tests that expect an assertion hold a LogCapture and look for the assertion text in it,
 * and they then go on running. Release sets the caller's pointer to null when it takes the object
 * back and leaves it set when it refuses. Pool::Object::From reaches the pool's wrapper of a
 * handed-out item, which lets tests corrupt or delete it directly.
 */
#include "transport/AllocationPool.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

struct Item {
    virtual ~Item() = default;
    int value = 0;
};

using Pool = AllocationPool<Item>;

TEST(AllocationPoolTest, ReusesTheObjectReleasedLongestAgo) {
    // Release nulls the caller's variable, so the addresses are kept in first and second; after a,
    // b, c are released the pool hands back a, then b.
    Pool pool(10);
    Item* a = pool.Get();
    Item* b = pool.Get();
    Item* c = pool.Get();
    Item* first = a;
    Item* second = b;
    pool.Release(a);
    pool.Release(b);
    pool.Release(c);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 3);
    Item* again = pool.Get();
    EXPECT_EQ(again, first);
    Item* next = pool.Get();
    EXPECT_EQ(next, second);
    pool.Release(again);
    pool.Release(next);
}

TEST(AllocationPoolTest, TrimsToPoolMaxAndKeepsThePeak) {
    // With a first limit of 2, releasing five objects keeps two free and destroys three, while the
    // peak count stays 5.
    Pool pool(2);
    std::vector<Item*> items;
    ASSERT_EQ(pool.GetMany(5, items), 5);
    EXPECT_EQ(pool.GetObjectCount(), 5);
    pool.ReleaseMany(items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(pool.GetFreeCount(), 2);
    EXPECT_EQ(pool.GetObjectCount(), 2);
    EXPECT_EQ(pool.GetMaxObjectCount(), 5);
}

TEST(AllocationPoolTest, GetManyStopsAtTheFirstObjectThatCannotBeHad) {
    tpn_test::LogCapture log;
    // A second limit of 1 caps the objects at one, so GetMany stops after the first; running out
    // logs nothing, unlike a bad argument.
    Pool pool(1, 1);
    std::vector<Item*> items;
    EXPECT_EQ(pool.GetMany(3, items), 1);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(pool.Get(), nullptr);
    pool.ReleaseMany(items);
    EXPECT_EQ(log.Records().size(), 0u);
}

TEST(AllocationPoolTest, GetManyChecksItsArguments) {
    tpn_test::LogCapture log;
    Pool pool(4);
    std::vector<Item*> items;
    EXPECT_EQ(pool.GetMany(0, items), 0);
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("count > 0")));
    // A non-empty output vector is refused: nothing is appended and the size stays 1.
    items.push_back(nullptr);
    EXPECT_EQ(pool.GetMany(1, items), 0);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("objects.size() == 0")));
}

TEST(AllocationPoolTest, ATwiceReleasedObjectIsLeftWithTheCaller) {
    tpn_test::LogCapture log;
    Pool pool(4);
    Item* item = pool.Get();
    Item* copy = item;
    pool.Release(item);
    // The second release of the same object asserts and is refused, so copy stays non-null and the
    // free count stays 1.
    pool.Release(copy);
    EXPECT_NE(copy, nullptr);
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("!((Object *) object)->IsInFreePool()")));
    EXPECT_EQ(pool.GetFreeCount(), 1);
}

TEST(AllocationPoolTest, AnObjectWithABrokenTagIsLeftWithTheCaller) {
    tpn_test::LogCapture log;
    Pool pool(4);
    Item* item = pool.Get();
    // With the tag zeroed the release is refused and the object is not freed; putting
    // OBJECT_VALID_TAG back lets the same release succeed and null the pointer.
    Pool::Object::From(item)->_validTag = 0;
    pool.Release(item);
    EXPECT_NE(item, nullptr);
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("((Object *) object)->IsValid()")));
    EXPECT_EQ(pool.GetFreeCount(), 0);
    Pool::Object::From(item)->_validTag = Pool::OBJECT_VALID_TAG;
    pool.Release(item);
    EXPECT_EQ(item, nullptr);
}

TEST(AllocationPoolTest, DestructionReportsObjectsStillHandedOut) {
    tpn_test::LogCapture log;
    Item* item = nullptr;
    {
        Pool pool(4);
        item = pool.Get();
    }
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("_objectCount == _free.size()")));
    // The pool is already destroyed with this item out, so the test deletes the wrapper itself.
    delete Pool::Object::From(item);
}

TEST(AllocationPoolTest, ConstructorChecksTheLimits) {
    tpn_test::LogCapture log;
    // A first limit of 5 above a second of 4 trips the limit assertion.
    Pool pool(5, 4);
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("poolMax <= totalMax")));
}

} // namespace
