// The peer program placed where a test installs it, with what it loads from
// beside its own file (the decoder library), as an installation holds them.
#pragma once

#include <string>

namespace tpn_test {

// Hard-links (or, across file systems, copies) `program` to `target` and
// copies the decoder library from beside `program` to beside `target`.
void InstallPeerProgram(const std::string& program, const std::string& target);

} // namespace tpn_test
