/*
 * Stress-tests ReferenceCountedPointer with four threads that keep borrowing the current
 * Connection through a scoped Reference while the main thread replaces it kReplacements times.
 * Each Connection clears its alive flag and bumps a shared counter when destroyed. A borrower that
 * reads a cleared flag through a Reference it still holds counts as having seen an object deleted
 * under it.
 */
#include "foundation/ReferenceCountedPointer.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

class Connection {
public:
    explicit Connection(std::atomic<int>& deleted)
        : _deleted(deleted)
    {
    }
    virtual ~Connection()
    {
        _alive = false;
        ++_deleted;
    }
    bool Alive() const { return _alive.load(); }

private:
    std::atomic<bool> _alive{true};
    std::atomic<int>& _deleted;
};

} // namespace

TEST(ReferenceCountedPointer, BorrowersKeepReplacedObjectsAliveAcrossThreads)
{
    LogCapture capture;
    std::atomic<int> deleted{0};
    std::atomic<bool> stop{false};
    std::atomic<int> deadSeen{0};
    constexpr int kReplacements = 300;
    {
        ReferenceCountedPointer<Connection> holder;
        holder.Set(new Connection(deleted));
        std::vector<std::thread> borrowers;
        for (int t = 0; t < 4; ++t) {
            borrowers.emplace_back([&] {
                while (!stop) {
                    ReferenceCountedPointer<Connection>::Reference reference(holder);
                    // The flag is checked before and after a yield, so a replacement can happen in
                    // between while the borrow is held.
                    if (reference && !reference->Alive())
                        ++deadSeen;
                    std::this_thread::yield();
                    if (reference && !reference->Alive())
                        ++deadSeen;
                }
            });
        }
        for (int i = 0; i < kReplacements; ++i) {
            holder.Set(new Connection(deleted));
            std::this_thread::yield();
        }
        stop = true;
        for (auto& borrower : borrowers)
            borrower.join();
        // After the joins every borrow has been given back, so all 300 replaced objects are gone;
        // the last one, still current, goes with the holder below, making 301.
        EXPECT_EQ(deleted.load(), kReplacements);
    }
    EXPECT_EQ(deleted.load(), kReplacements + 1);
    EXPECT_EQ(deadSeen.load(), 0);
    EXPECT_TRUE(capture.Records().empty());
}
