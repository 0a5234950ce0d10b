// The menu-sound player: plays the system sounds of menus on a thread of its
// own so that the window thread never waits for the sound library.
//
// The window thread posts a request; the player thread polls for it every
// pause, plays it synchronously and takes the next one. Requests and the stop
// request are atomics shared with the thread, so a newer request replaces one
// not yet played. A thread is never killed: killing one inside the sound
// library can leave that library's locks held. StopThread waits a bounded
// time and then lets go of the thread, which ends by itself after its current
// sound; a new player starts only once the old one has ended.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

enum WtpSystemSound : int {
    wtpSoundNone = 0,
    wtpSoundMenuCommand = 1,  // "MenuCommand"
    wtpSoundMenuPopup = 2,    // "MenuPopup"
};

// What the player needs of the system. The player thread keeps its platform
// alive until it has ended.
class CWtpSoundPlatform {
public:
    // A started thread. Destroying it closes its handle and never ends it.
    class Thread {
    public:
        virtual ~Thread() = default;
        // True once the thread has ended; waits at most milliseconds.
        virtual bool WaitForEnd(unsigned milliseconds) = 0;
    };

    virtual ~CWtpSoundPlatform() = default;
    // Runs body on a new thread of below-normal priority; null on failure.
    virtual std::unique_ptr<Thread> StartThread(std::function<void()> body) = 0;
    // Plays one sound synchronously on the calling thread; a failure is ignored.
    virtual void Play(int sound) = 0;
    // Stops whatever the process is playing.
    virtual void Purge() = 0;
    // The pause between two polls of the player thread (5 ms).
    virtual void Pause() = 0;
};

class CWtpSoundPlayer {
public:
    static constexpr unsigned kStopWaitMilliseconds = 1000;

    explicit CWtpSoundPlayer(std::shared_ptr<CWtpSoundPlatform> platform,
                             unsigned stopWaitMilliseconds = kStopWaitMilliseconds);
    ~CWtpSoundPlayer();
    CWtpSoundPlayer(const CWtpSoundPlayer&) = delete;
    CWtpSoundPlayer& operator=(const CWtpSoundPlayer&) = delete;

    // Sound 1 or 2; starts the player thread when none runs. Dropped while a
    // stopped player has not ended yet. Window thread only.
    void PlaySystemSound(int sound);
    // Asks the thread to stop and waits for it at most the stop wait, then
    // closes its handle. Window thread only.
    void StopThread();

private:
    struct Session {
        std::atomic<int> pending{wtpSoundNone};
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
    };

    static void Run(Session& session, CWtpSoundPlatform& platform);

    std::shared_ptr<CWtpSoundPlatform> m_platform;
    unsigned m_stopWait;
    std::shared_ptr<Session> m_session;
    std::unique_ptr<CWtpSoundPlatform::Thread> m_thread;
    // A stopped player still inside its last sound.
    std::shared_ptr<Session> m_stopping;
};
