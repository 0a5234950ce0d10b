// The basic integer, boolean and geometry types the framework classes speak.
//
// Built for the desktop modules (_WIN32) they are the platform's own; built
// natively (the tests, the fuzz target) they are declared here with the same
// sizes: every field is fixed-width, so `long` being 8 bytes on a 64-bit host
// never changes a stored layout.
#pragma once

#include <cstdint>

#if defined(_WIN32)
// The platform's min and max macros would break the standard headers.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windef.h>
#else
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int UINT;
typedef unsigned int DWORD;
typedef int LONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;
#endif

static_assert(sizeof(BOOL) == 4 && sizeof(UINT) == 4 && sizeof(DWORD) == 4 && sizeof(LONG) == 4,
              "stored layouts rely on 32-bit BOOL, UINT, DWORD and LONG");

// An opaque iteration cursor of the lists and maps; null ends an iteration.
struct FrameworkPosition;
typedef FrameworkPosition* POSITION;
