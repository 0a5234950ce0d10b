/*
 * Tests ProcessorWithTransientThreads, which runs each argument given to StartTransientThread as a
 * one-off task through RunTransientTask. CountedArg counts its destructions, so tests can check
 * that each argument is deleted exactly once, whether the task ran or the start was refused.
 * TaskProcessor's tasks delete their own argument, optionally after waiting for the shutdown
 * request, and count how many tasks ran.
 */
#include "foundation/ProcessorWithTransientThreads.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

// A task argument that counts its deletions.
class CountedArg : public ProcessorWithTransientThreads::ThreadArg {
public:
    explicit CountedArg(std::atomic<int>& deleted, int delayMs = 0)
        : _deleted(deleted)
        , _delayMs(delayMs)
    {
    }
    ~CountedArg() override { ++_deleted; }

    std::atomic<int>& _deleted;
    int _delayMs;
};

// Runs each task after its delay, optionally only once shutdown was
// requested, and counts the tasks that ran.
class TaskProcessor : public ProcessorWithTransientThreads {
public:
    explicit TaskProcessor(bool waitForShutdownFirst = false)
        : ProcessorWithTransientThreads(1)
        , _waitForShutdownFirst(waitForShutdownFirst)
    {
    }

    bool RunTransientTask(ThreadArg* arg) override
    {
        // The downcast relies on every argument given to this processor being a CountedArg.
        auto* counted = static_cast<CountedArg*>(arg);
        if (_waitForShutdownFirst)
            WaitForShutdownRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(counted->_delayMs));
        // The task owns its argument and deletes it before bumping _tasksRun. A test that sees
        // _tasksRun reach kTasks therefore also sees every deletion.
        delete counted;
        ++_tasksRun;
        return true;
    }

    std::atomic<int> _tasksRun{0};

private:
    bool _waitForShutdownFirst;
};

} // namespace

TEST(ProcessorWithTransientThreads, RefusedBeforeInitialisationAndAfterShutdown)
{
    std::atomic<int> deleted{0};
    TaskProcessor processor;
    // Refused before Startup, and the refused argument is still deleted, taking deleted to 1.
    EXPECT_FALSE(processor.StartTransientThread(new CountedArg(deleted)));
    EXPECT_EQ(deleted.load(), 1);

    ASSERT_TRUE(processor.Startup());
    processor.Shutdown();
    // Once shutdown is requested, new tasks are refused the same way.
    EXPECT_FALSE(processor.StartTransientThread(new CountedArg(deleted)));
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_TRUE(processor.WaitForShutdown());
    EXPECT_EQ(processor._tasksRun.load(), 0);
}

TEST(ProcessorWithTransientThreads, TasksFinishingBeforeShutdownLeaveOnTheirOwn)
{
    std::atomic<int> deleted{0};
    TaskProcessor processor;
    ASSERT_TRUE(processor.Startup());
    constexpr int kTasks = 8;
    // Delays cycle through 0, 1 and 2 ms (i % 3), so tasks finish at staggered times while the
    // processor is still running.
    for (int i = 0; i < kTasks; ++i)
        ASSERT_TRUE(processor.StartTransientThread(new CountedArg(deleted, i % 3)));
    // Bounded: every task ends within milliseconds.
    for (int i = 0; i < 5000 && processor._tasksRun.load() < kTasks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    processor.Shutdown();
    EXPECT_TRUE(processor.WaitForShutdown());
    EXPECT_EQ(processor._tasksRun.load(), kTasks);
    EXPECT_EQ(deleted.load(), kTasks);
}

TEST(ProcessorWithTransientThreads, TasksEndingWhileTheWaitJoinsAreJoined)
{
    // The tasks end only after the shutdown request, some of them while the
    // wait holds the list's mutex and joins: they must give up removing
    // themselves instead of waiting for that mutex.
    std::atomic<int> deleted{0};
    TaskProcessor processor(true);
    ASSERT_TRUE(processor.Startup());
    constexpr int kTasks = 6;
    // Delays of 0, 30, ..., 150 ms after the request spread the task endings across the time the
    // wait spends joining.
    for (int i = 0; i < kTasks; ++i)
        ASSERT_TRUE(processor.StartTransientThread(new CountedArg(deleted, 30 * i)));
    processor.Shutdown();
    EXPECT_TRUE(processor.WaitForShutdown());
    EXPECT_EQ(processor._tasksRun.load(), kTasks);
    EXPECT_EQ(deleted.load(), kTasks);
}

TEST(ProcessorWithTransientThreads, TaskMayRequestShutdownOfItsProcessor)
{
    class Stopper : public ProcessorWithTransientThreads {
    public:
        Stopper()
            : ProcessorWithTransientThreads(2)
        {
        }
        bool RunTransientTask(ThreadArg* arg) override
        {
            delete arg;
            // The test thread never calls Shutdown, so this task's request is what lets the wait
            // below return.
            Shutdown();
            return true;
        }
    } processor;
    ASSERT_TRUE(processor.Startup());
    // A plain ThreadArg is enough, because this task only deletes it.
    ASSERT_TRUE(processor.StartTransientThread(new ProcessorWithTransientThreads::ThreadArg));
    EXPECT_TRUE(processor.WaitForShutdown());
    EXPECT_TRUE(processor.MustShutdown());
}

TEST(ProcessorWithTransientThreads, DefaultTaskReportsAndDeletesItsArgument)
{
    LogCapture capture;
    std::atomic<int> deleted{0};
    ProcessorWithTransientThreads processor(1);
    ASSERT_TRUE(processor.Startup());
    ASSERT_TRUE(processor.StartTransientThread(new CountedArg(deleted)));
    // Polls for up to about 5 s until the default task deletes its argument, then shuts down.
    for (int i = 0; i < 5000 && deleted.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    processor.Shutdown();
    EXPECT_TRUE(processor.WaitForShutdown());
    EXPECT_EQ(deleted.load(), 1);
    // The default RunTransientTask logs the assertion "false" once and still deletes the argument.
    EXPECT_EQ(capture.Count(LogCapture::Assertion("false")), 1u);
}
