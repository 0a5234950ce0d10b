/*
 * Tests the Processor lifecycle. Startup runs Initialize and then one worker per thread index.
 * Shutdown raises the request that WaitForShutdownRequest and the timed waits observe.
 * WaitForShutdown joins the workers and combines their results with those of child processors.
 * ResultProcessor sets each worker's result, JournalledProcessor records the order in which
 * shutdown and wait reach a parent and its children, and LogCapture counts the assertions logged
 * on misuse.
 */
#include "foundation/Processor.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

// A worker that records its index and answers with the result configured
// for it, after the shutdown request.
class ResultProcessor : public Processor {
public:
    ResultProcessor(int threadsCount, std::vector<bool> results)
        : Processor(threadsCount)
        , _results(std::move(results))
    {
    }

    bool Process(int threadIndex) override
    {
        ++_processCalls;
        _indexSeen[threadIndex] = true;
        // Holding each worker here until Shutdown means the results are collected only by
        // WaitForShutdown, after every index has run.
        WaitForShutdownRequest();
        return _results[static_cast<size_t>(threadIndex)];
    }

    std::atomic<int> _processCalls{0};
    // Sized for four workers. threadIndex indexes both this array and _results unchecked, so tests
    // stay at four threads or fewer and pass one result per thread.
    std::atomic<bool> _indexSeen[4] = {};

private:
    std::vector<bool> _results;
};

// Ordered record of the shutdown and wait calls that reach a set of
// processors.
class CallJournal {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard lock(_mutex);
        _entries.push_back(entry);
    }
    // Returns a copy taken under the lock, so the caller can compare it while other threads may
    // still add entries.
    std::vector<std::string> Entries()
    {
        std::lock_guard lock(_mutex);
        return _entries;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _entries;
};

class JournalledProcessor : public Processor {
public:
    JournalledProcessor(std::string name, CallJournal& journal)
        : Processor(1)
        , _name(std::move(name))
        , _journal(journal)
    {
    }
    void Shutdown() override
    {
        // Journals before delegating, so entries record the order in which calls arrive, not the
        // order in which they finish.
        _journal.Add(_name + " shutdown");
        Processor::Shutdown();
    }
    bool WaitForShutdown() override
    {
        _journal.Add(_name + " wait");
        return Processor::WaitForShutdown();
    }

private:
    std::string _name;
    CallJournal& _journal;
};

} // namespace

TEST(Processor, WorkersRunEachIndexAndSucceedTogether)
{
    ResultProcessor processor(2, {true, true});
    ASSERT_TRUE(processor.Startup());
    EXPECT_TRUE(processor.IsInitialized());
    EXPECT_FALSE(processor.MustShutdown());
    processor.Shutdown();
    EXPECT_TRUE(processor.MustShutdown());
    EXPECT_TRUE(processor.WaitForShutdown());
    // Each of the two workers ran Process exactly once, one per index.
    EXPECT_EQ(processor._processCalls.load(), 2);
    EXPECT_TRUE(processor._indexSeen[0]);
    EXPECT_TRUE(processor._indexSeen[1]);
    // The second wait answers the stored result without joining again.
    EXPECT_TRUE(processor.WaitForShutdown());
}

TEST(Processor, AnyFailedWorkerFailsTheWait)
{
    // A single false fails the wait, whatever its index and however many workers fail.
    const std::vector<std::vector<bool>> cases = {{false, true}, {true, false}, {false, false, false}};
    for (const auto& results : cases) {
        ResultProcessor processor(static_cast<int>(results.size()), results);
        ASSERT_TRUE(processor.Startup());
        processor.Shutdown();
        EXPECT_FALSE(processor.WaitForShutdown());
        EXPECT_FALSE(processor.WaitForShutdown());
    }
}

TEST(Processor, ShutdownFromOwnWorkerIsCollectedByTheWait)
{
    class SelfStopping : public Processor {
    public:
        SelfStopping()
            : Processor(3)
        {
        }
        bool Process(int threadIndex) override
        {
            // Worker 1 raises the request itself, which ends the other workers' waits; the test
            // thread never calls Shutdown.
            if (threadIndex == 1)
                Shutdown();
            WaitForShutdownRequest();
            Shutdown(); // later calls do nothing
            return true;
        }
    } processor;
    ASSERT_TRUE(processor.Startup());
    EXPECT_TRUE(processor.WaitForShutdown());
}

TEST(Processor, WorkerMayChangeChildrenWhileBeingJoined)
{
    // The worker ends its round after the shutdown request by dropping its
    // child, most likely while the wait is already joining it; the join must
    // not hold the lock the worker needs.
    class Manager : public Processor {
    public:
        explicit Manager(Processor& child)
            : Processor(1)
            , _child(child)
        {
        }
        bool Process(int /*threadIndex*/) override
        {
            WaitForShutdownRequest();
            // The 100 ms delay places RemoveChild after the test thread has entered
            // WaitForShutdown in most runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            _removed = RemoveChild(&_child);
            Shutdown();
            return true;
        }
        Processor& _child;
        std::atomic<bool> _removed{false};
    };
    Processor child(1);
    Manager manager(child);
    ASSERT_TRUE(child.Startup());
    ASSERT_TRUE(manager.Startup());
    // Added after both started and before Shutdown, so the parent's Shutdown reaches the child and
    // the child's own wait at the end can finish.
    manager.AddChild(&child);
    manager.Shutdown();
    EXPECT_TRUE(manager.WaitForShutdown());
    EXPECT_TRUE(manager._removed);
    EXPECT_TRUE(child.WaitForShutdown());
}

TEST(Processor, TimedWaitWithoutShutdownRunsOutAndReportsFalse)
{
    Processor processor(1);
    const auto started = std::chrono::steady_clock::now();
    // The argument counts whole seconds, as the elapsed check of at least 1 s shows.
    EXPECT_FALSE(processor.TimedWaitForShutdownRequest(1));
    // Never cut short: the wait is measured on the monotonic clock.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(processor.WaitForShutdownRequestFor(std::chrono::milliseconds(20)));
    // Zero and negative durations are accepted and report no request.
    EXPECT_FALSE(processor.WaitForShutdownRequestFor(std::chrono::milliseconds(0)));
    EXPECT_FALSE(processor.WaitForShutdownRequestFor(std::chrono::milliseconds(-5)));
}

TEST(Processor, TimedWaitEndsWhenShutdownIsRequested)
{
    Processor processor(1);
    std::atomic<bool> waiting{false};
    bool timedResult = false;
    bool relativeResult = false;
    std::thread waiter([&] {
        waiting = true;
        // Long limits: only the shutdown request can end these waits in time
        // for the test's own limit.
        timedResult = processor.TimedWaitForShutdownRequest(120);
        relativeResult = processor.WaitForShutdownRequestFor(std::chrono::minutes(2));
    });
    // Spinning on the flag and then sleeping 20 ms makes it likely, not certain, that the waiter
    // is inside the timed wait when Shutdown arrives; either order gives true.
    while (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    processor.Shutdown();
    waiter.join();
    // join orders the waiter's writes to these plain bools before these reads.
    EXPECT_TRUE(timedResult);
    EXPECT_TRUE(relativeResult);
    // Once requested, the waits answer at once.
    EXPECT_TRUE(processor.TimedWaitForShutdownRequest(120));
    processor.WaitForShutdownRequest();
}

// A wake ends one timed wait, the one in progress or the next, and is gone
// after it; it is no shutdown request.
TEST(Processor, WakeEndsOneTimedWait)
{
    Processor processor(1);
    processor.Wake();
    // A wake stored before the wait ends it with false, because it is no shutdown request, and the
    // wait uses it up.
    EXPECT_FALSE(processor.WaitForShutdownRequestFor(std::chrono::minutes(2)));
    EXPECT_FALSE(processor.TakeWake());
    processor.Wake();
    // TakeWake clears a pending wake and reports whether there was one, so a second call gives
    // false.
    EXPECT_TRUE(processor.TakeWake());
    EXPECT_FALSE(processor.TakeWake());

    std::atomic<bool> waiting{false};
    bool result = true;
    std::thread waiter([&] {
        waiting = true;
        result = processor.WaitForShutdownRequestFor(std::chrono::minutes(2));
    });
    while (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    processor.Wake();
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(processor.MustShutdown());
    const auto started = std::chrono::steady_clock::now();
    // A wake left over from the waiter would end this wait early and fail the elapsed check.
    EXPECT_FALSE(processor.WaitForShutdownRequestFor(std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50)) << "the wake was taken";
}

TEST(Processor, ChildrenStopLastToFirstAndAreWaitedFirstToLast)
{
    CallJournal journal;
    JournalledProcessor parent("parent", journal);
    JournalledProcessor childA("A", journal);
    JournalledProcessor childB("B", journal);
    JournalledProcessor removed("removed", journal);
    for (Processor* processor : {static_cast<Processor*>(&parent), static_cast<Processor*>(&childA),
                                 static_cast<Processor*>(&childB), static_cast<Processor*>(&removed)})
        ASSERT_TRUE(processor->Startup());
    parent.AddChild(&childA);
    parent.AddChild(&removed);
    parent.AddChild(&childB);
    // Removing twice shows that a duplicate removal reports false. The removed processor then gets
    // neither shutdown nor wait from the parent.
    EXPECT_TRUE(parent.RemoveChild(&removed));
    EXPECT_FALSE(parent.RemoveChild(&removed));

    parent.Shutdown();
    EXPECT_TRUE(childA.MustShutdown());
    EXPECT_TRUE(childB.MustShutdown());
    EXPECT_FALSE(removed.MustShutdown());
    EXPECT_TRUE(parent.WaitForShutdown());
    // Shutdown reaches the parent, then the children in reverse order of adding; the wait reaches
    // the parent, then A, then B.
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"parent shutdown", "B shutdown", "A shutdown", "parent wait", "A wait", "B wait"}));

    // The parent no longer covers it, so it needs its own shutdown and wait.
    removed.Shutdown();
    EXPECT_TRUE(removed.WaitForShutdown());
}

TEST(Processor, FailedChildFailsTheParentsWait)
{
    ResultProcessor parent(1, {true});
    ResultProcessor child(1, {false});
    ASSERT_TRUE(parent.Startup());
    ASSERT_TRUE(child.Startup());
    parent.AddChild(&child);
    parent.Shutdown();
    // The parent's own worker succeeded, so the child's false alone decides the result.
    EXPECT_FALSE(parent.WaitForShutdown());
}

TEST(Processor, NeverStartedProcessorReportsMissingThreads)
{
    LogCapture capture;
    Processor processor(2);
    processor.Shutdown();
    EXPECT_FALSE(processor.WaitForShutdown());
    EXPECT_FALSE(processor.WaitForShutdown());
    // Count 1 over two waits: the assertion is logged on the first wait only.
    EXPECT_EQ(capture.Count(LogCapture::Assertion("!_threads.empty()")), 1u);
}

TEST(Processor, SecondStartupIsRefused)
{
    LogCapture capture;
    Processor processor(1);
    ASSERT_TRUE(processor.Startup());
    // Refused with the assertion. The workers from the first Startup keep running and are shut
    // down and joined normally.
    EXPECT_FALSE(processor.Startup());
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("_threads.empty()")));
    processor.Shutdown();
    EXPECT_TRUE(processor.WaitForShutdown());
}

TEST(Processor, ConstructionAndInitialisationChecks)
{
    LogCapture capture;
    {
        // Zero threads is reported by an assertion at construction.
        Processor noThreads(0);
        EXPECT_TRUE(capture.Has(LogCapture::Assertion("_threadsCount > 0")));
    }
    Processor processor(1);
    EXPECT_TRUE(processor.Initialize());
    EXPECT_FALSE(capture.Has(LogCapture::Assertion("!_initialized")));
    // Initialising twice still returns true but logs the assertion.
    EXPECT_TRUE(processor.Initialize());
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("!_initialized")));
}

TEST(Processor, FailedInitialisationStopsStartup)
{
    class Unprepared : public Processor {
    public:
        Unprepared()
            : Processor(1)
        {
        }
        bool Initialize() override { return false; }
    } processor;
    LogCapture capture;
    // Initialize returning false makes Startup fail before any worker exists, so the wait below
    // has no threads to join.
    EXPECT_FALSE(processor.Startup());
    processor.Shutdown();
    // No worker was started.
    EXPECT_FALSE(processor.WaitForShutdown());
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("!_threads.empty()")));
}

TEST(Processor, DefaultWorkerChecksInitialisation)
{
    // An override that forgets the base initialisation leaves the flag unset.
    class Careless : public Processor {
    public:
        Careless()
            : Processor(1)
        {
        }
        bool Initialize() override { return true; }
    } processor;
    LogCapture capture;
    // Startup still succeeds. The default worker then logs that IsInitialized() is false, and the
    // wait still succeeds.
    ASSERT_TRUE(processor.Startup());
    processor.Shutdown();
    EXPECT_TRUE(processor.WaitForShutdown());
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("IsInitialized()")));
}
