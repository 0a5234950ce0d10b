// The program's end on quit: the log written out, then the process ended
// at once. Exit handlers and static destructors are skipped on purpose:
// other threads (the XMPP worker, the peer subscription) still run and
// must not see the objects they use torn down under them.
#pragma once

#include "ui/core/DesktopPorts.h"

namespace desktop {

class ImmediateProcessEnd final : public ProcessEnd {
public:
    [[noreturn]] void EndProcess(int exitCode) override;
};

} // namespace desktop
