// What the two transcoders share of LAME: the one-time start of its tables,
// the handle set-up and the hooks that send its texts to the log.
#pragma once

#include <lame/lame.h>

#include "foundation/TpnLog.h"

// LAME 3.100 marks its decoder and encoder tables ready before it has filled
// them, so two first handles made at once on two threads can read half-built
// tables. Every transcoder calls this before making a handle: the first call
// makes and frees one encoder and one decoder, under std::call_once.
void startLameTables();

// lame_init with the streaming settings both transcoders use: no VBR tag
// (the MP3 is sent as it is made and never rewritten), texts to the log,
// and either VBR (mode mtrh, quality 7) or a constant bitrate in kbit/s
// (set as LAME's constant rate and as its mean). Channels, rate and
// mode are left to the caller. nullptr when LAME cannot make a handle.
lame_t createLameHandle(bool vbr, int bitrate);

// Logs LAME's text at error level; its debug texts are dropped.
void lameErrorHook(const char* format, va_list args) TPN_PRINTF_FORMAT(1, 0);
void lameMessageHook(const char* format, va_list args) TPN_PRINTF_FORMAT(1, 0);
void lameDebugHook(const char* format, va_list args);
