// The process's random draws through the C library's generator (rand).
//
// Database signatures and connection ids must differ between processes: a
// recreated database is recognised by its new signature alone, and a buddy
// keeps rows of the old one when the signatures match. An unseeded rand()
// gives every process the same sequence, and a clock seed gives two processes
// started together the same one, so the generator is seeded once per process
// from the operating system's random source, by whichever comes first: the
// program's start-up or the first draw. Safe from any thread.
#pragma once

// Seeds rand() once per process; later calls do nothing.
void tpnSeedRandom();

// rand(), seeded first when nothing has seeded it yet: 0 to RAND_MAX.
int tpnRand();
