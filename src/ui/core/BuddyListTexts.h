// The buddy list's label texts: the playable files, how many more buddies
// may be invited, the invitation area's title.
#pragma once

#include <string>

#include "ui/core/StringSource.h"

namespace desktop {

// count with "," between groups of three digits.
std::u16string GroupedNumber(int count);
// "No playable files\n", "1 playable file\n" or text 327 with the grouped
// count; empty for a negative count.
std::u16string PlayableFilesText(const StringSource& texts, int count);
// For buddyCount buddies: 344, 342, 343, nothing at the limit, 317 above it.
std::u16string LimitText(const StringSource& texts, int buddyCount);
// 383 for one invitation, else 384 with the count.
std::u16string InvitationsTitle(const StringSource& texts, size_t count);

} // namespace desktop
