// The process's menu-sound player: "MenuCommand" (sound 1) when a command
// runs, "MenuPopup" (sound 2) when a popup opens, played with PlaySoundW on
// a below-normal thread of its own.
#pragma once

#include "toolkit/common/SoundPlayer.h"

class CWtpSoundManager {
public:
    CWtpSoundManager();

    // Made on first use; its player thread is stopped by the exit clean-up.
    static CWtpSoundManager* Instance();

    void PlaySystemSound(int sound) { m_player.PlaySystemSound(sound); }
    void StopThread() { m_player.StopThread(); }

private:
    CWtpSoundPlayer m_player;
};
