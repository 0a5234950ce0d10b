// The title hook and the "Map into" send-to entries (window thread).
#pragma once

#include "plugins/browse/BrowseShell.h"

namespace browse {

// Message 0x300: one entry per player playlist, when map patterns exist.
INT_PTR buildSendTo(INT_PTR context);
// Message 0x301: maps the zero-separated names into the chosen playlist;
// 1 when the entry is one of ours.
INT_PTR mapInto(const char* names, INT_PTR chosen);
// Message 0x443: "artist - title" for a share song's address; 1 then.
INT_PTR titleHook(player::TitleHook* hook);

} // namespace browse
