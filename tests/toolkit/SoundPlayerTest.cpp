/*
 * Tests CWtpSoundPlayer against a fake platform that records each sound it plays and can hold a
 * Play call until released. The player gets its worker threads from StartThread. The fake runs
 * each worker as a detached std::thread and marks a shared Ending when the body returns, so tests
 * can wait until every worker has ended. All recorded lists, the hold flag and the purge count
 * live under one mutex, and one condition variable signals their changes. The tests cover requests
 * made while a sound is playing, StopThread returning while the worker is still blocked, and
 * sounds that start no worker.
 */
#include "toolkit/common/SoundPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Plays into a list; while held, a sound blocks until released. Threads are
// std::threads that report their end.
class FakeSoundPlatform : public CWtpSoundPlatform {
public:
    // Shared through shared_ptr by the detached thread and its FakeThread handle, so it stays
    // alive for whichever of the two finishes last.
    struct Ending {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };

    class FakeThread : public Thread {
    public:
        explicit FakeThread(std::shared_ptr<Ending> ending) : m_ending(std::move(ending)) {}
        // Answers true once the body has returned, or false if the given milliseconds pass first.
        bool WaitForEnd(unsigned milliseconds) override {
            std::unique_lock lock(m_ending->mutex);
            return m_ending->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                              [&] { return m_ending->ended; });
        }

    private:
        std::shared_ptr<Ending> m_ending;
    };

    // The ending is registered before the thread starts, so WaitForAllEnded and ThreadsStarted
    // count the thread even if it finishes at once.
    std::unique_ptr<Thread> StartThread(std::function<void()> body) override {
        auto ending = std::make_shared<Ending>();
        {
            std::lock_guard lock(m_mutex);
            m_endings.push_back(ending);
        }
        // The thread is detached and never joined; its end is known only through the Ending flag.
        std::thread([body = std::move(body), ending] {
            body();
            std::lock_guard lock(ending->mutex);
            ending->ended = true;
            ending->changed.notify_all();
        }).detach();
        return std::make_unique<FakeThread>(ending);
    }

    // The sound goes into m_started before the wait and into m_played only after it. A held Play
    // can therefore be seen as started but not played. The wait gives up m_mutex while blocked, so
    // Release and the test's waits can still run.
    void Play(int sound) override {
        std::unique_lock lock(m_mutex);
        m_started.push_back(sound);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_hold; });
        m_played.push_back(sound);
        m_changed.notify_all();
    }
    void Purge() override {
        std::lock_guard lock(m_mutex);
        ++m_purges;
        m_changed.notify_all();
    }
    void Pause() override { std::this_thread::sleep_for(1ms); }

    void Hold() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    // Bounded waits: a test fails instead of hanging.
    bool WaitForStarted(size_t count) { return WaitFor([&] { return m_started.size() >= count; }); }
    bool WaitForPlayed(size_t count) { return WaitFor([&] { return m_played.size() >= count; }); }
    bool WaitForPurges(int count) { return WaitFor([&] { return m_purges >= count; }); }
    // Every thread started has ended.
    bool WaitForAllEnded() {
        std::vector<std::shared_ptr<Ending>> endings;
        {
            std::lock_guard lock(m_mutex);
            endings = m_endings;
        }
        for (auto& ending : endings) {
            std::unique_lock lock(ending->mutex);
            if (!ending->changed.wait_for(lock, 10s, [&] { return ending->ended; }))
                return false;
        }
        return true;
    }
    std::vector<int> Played() {
        std::lock_guard lock(m_mutex);
        return m_played;
    }
    size_t ThreadsStarted() {
        std::lock_guard lock(m_mutex);
        return m_endings.size();
    }

private:
    // Each wait gives up after 10 seconds and answers the predicate's last value, so a broken
    // player fails the test instead of hanging it.
    template <class Predicate>
    bool WaitFor(Predicate predicate) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, predicate);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    std::vector<int> m_started;
    std::vector<int> m_played;
    int m_purges = 0;
    std::vector<std::shared_ptr<Ending>> m_endings;
};

class SoundPlayerTest : public ::testing::Test {
protected:
    // Release comes first: a worker still held inside Play could not end, and WaitForAllEnded
    // would fail after its 10-second bound.
    void TearDown() override {
        m_platform->Release();
        m_player.StopThread();
        EXPECT_TRUE(m_platform->WaitForAllEnded());
    }

    std::shared_ptr<FakeSoundPlatform> m_platform = std::make_shared<FakeSoundPlatform>();
    // A short stop wait: the tests block the player on purpose.
    CWtpSoundPlayer m_player{m_platform, 20};
};

// The first menu command is held inside Play while a second command and then a popup are
// requested. After release, only the popup follows the first command, so the queued command was
// replaced. One worker served every request.
TEST_F(SoundPlayerTest, RequestsWhileBusyPlayOnlyTheLater) {
    m_platform->Hold();
    m_player.PlaySystemSound(wtpSoundMenuCommand);
    ASSERT_TRUE(m_platform->WaitForStarted(1));
    m_player.PlaySystemSound(wtpSoundMenuCommand);
    m_player.PlaySystemSound(wtpSoundMenuPopup);
    m_platform->Release();
    ASSERT_TRUE(m_platform->WaitForPlayed(2));
    m_player.StopThread();
    ASSERT_TRUE(m_platform->WaitForAllEnded());
    EXPECT_EQ((std::vector<int>{wtpSoundMenuCommand, wtpSoundMenuPopup}), m_platform->Played());
    EXPECT_EQ(1u, m_platform->ThreadsStarted());
}

// StopThread returns while the worker is still held, and nothing has been played yet. After
// release the worker finishes its sound, purges once and ends. Only then does a new request start
// a second worker.
TEST_F(SoundPlayerTest, StopWhileBlockedLetsTheThreadEndByItselfAndDropsRequestsUntilThen) {
    m_platform->Hold();
    m_player.PlaySystemSound(wtpSoundMenuPopup);
    ASSERT_TRUE(m_platform->WaitForStarted(1));
    // Returns after its bounded wait with the player still inside its sound.
    m_player.StopThread();
    EXPECT_TRUE(m_platform->Played().empty());

    // The old player has not ended: no second player, the request is dropped.
    m_player.PlaySystemSound(wtpSoundMenuCommand);
    EXPECT_EQ(1u, m_platform->ThreadsStarted());

    m_platform->Release();
    ASSERT_TRUE(m_platform->WaitForPurges(1));
    ASSERT_TRUE(m_platform->WaitForAllEnded());
    EXPECT_EQ(std::vector<int>{wtpSoundMenuPopup}, m_platform->Played());

    // Once it has ended, a later request starts a new player and plays once.
    m_player.PlaySystemSound(wtpSoundMenuCommand);
    ASSERT_TRUE(m_platform->WaitForPlayed(2));
    m_player.StopThread();
    ASSERT_TRUE(m_platform->WaitForAllEnded());
    EXPECT_EQ((std::vector<int>{wtpSoundMenuPopup, wtpSoundMenuCommand}), m_platform->Played());
    EXPECT_EQ(2u, m_platform->ThreadsStarted());
}

// wtpSoundNone and the value 3 are ignored: no worker is started for them.
TEST_F(SoundPlayerTest, OnlyTheTwoMenuSoundsArePlayed) {
    m_player.PlaySystemSound(wtpSoundNone);
    m_player.PlaySystemSound(3);
    EXPECT_EQ(0u, m_platform->ThreadsStarted());
    m_player.StopThread();
}

}  // namespace
