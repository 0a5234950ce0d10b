// The random signature a database gets when it is created. Readers of a
// library compare it to the one they saw before: a new signature means the
// whole database was replaced.
#pragma once

#include "foundation/TpnRandom.h"

// Combines two draws of 15 bits each as (r1 << 16) | r2, so the result is a
// positive int whatever range the generator has; a result of 0 is never
// valid and is drawn again. `draw` is the process's seeded rand() outside
// tests.
int NewDatabaseSignature(int (*draw)() = tpnRand);
