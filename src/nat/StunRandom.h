// The random draws of the STUN client and the NAT test.
//
// The transaction ids and the port formula of the NAT test are built for
// draws from 0 to 32767, so this generator hands out 15-bit values. It is
// private to these two users: the process's own rand() is neither reseeded
// nor consumed. Seeded once per process; safe from any thread.
#pragma once

inline constexpr int kStunRandomMax = 32767;

// A draw from 0 to kStunRandomMax.
int stunRandomDraw();
