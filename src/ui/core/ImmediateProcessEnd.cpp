#include "ui/core/ImmediateProcessEnd.h"

#include <cstdlib>

#include <log4cxx/logmanager.h>

namespace desktop {

void ImmediateProcessEnd::EndProcess(int exitCode)
{
    // Closes every appender, which writes out what they still hold.
    log4cxx::LogManager::shutdown();
    std::_Exit(exitCode);
}

} // namespace desktop
