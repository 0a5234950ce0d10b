/*
 * Runs the menu-sound loop: the window thread starts a session on demand and writes requests into
 * it, and the player thread polls, plays and stops on request.
 */
#include "toolkit/common/SoundPlayer.h"

#include <utility>

CWtpSoundPlayer::CWtpSoundPlayer(std::shared_ptr<CWtpSoundPlatform> platform, unsigned stopWaitMilliseconds)
    : m_platform(std::move(platform)), m_stopWait(stopWaitMilliseconds) {}

CWtpSoundPlayer::~CWtpSoundPlayer() { StopThread(); }

void CWtpSoundPlayer::PlaySystemSound(int sound) {
    if (sound != wtpSoundMenuCommand && sound != wtpSoundMenuPopup)
        return;
    if (!m_thread) {
        // Run sets ended only after Purge, so a new thread never overlaps a stopped one still
        // playing.
        if (m_stopping && !m_stopping->ended.load())
            return;
        m_stopping.reset();
        auto session = std::make_shared<Session>();
        auto platform = m_platform;
        // The lambda holds its own references to session and platform, which keeps both alive for
        // a thread the player has let go of.
        m_thread = m_platform->StartThread([session, platform] { Run(*session, *platform); });
        if (!m_thread)
            return;
        m_session = std::move(session);
    }
    m_session->pending.store(sound);
}

void CWtpSoundPlayer::StopThread() {
    if (!m_thread)
        return;
    m_session->stop.store(true);
    if (!m_thread->WaitForEnd(m_stopWait))
        m_stopping = m_session;
    m_thread.reset();
    m_session.reset();
}

void CWtpSoundPlayer::Run(Session& session, CWtpSoundPlatform& platform) {
    while (!session.stop.load()) {
        // exchange takes and clears the request at once, so each request plays at most once.
        const int sound = session.pending.exchange(wtpSoundNone);
        if (sound != wtpSoundNone)
            platform.Play(sound);
        platform.Pause();
    }
    platform.Purge();
    session.ended.store(true);
}
