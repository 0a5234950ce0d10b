/*
 * Joins two 15-bit draws into a positive signature, drawing again on zero.
 */
#include "persistence/DatabaseSignature.h"

int NewDatabaseSignature(int (*draw)())
{
    int signature = 0;
    while (signature == 0) {
        const int high = draw() & 0x7fff;
        const int low = draw() & 0x7fff;
        signature = high << 16 | low;
    }
    return signature;
}
