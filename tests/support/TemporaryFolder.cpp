/*
 * Creates a uniquely named folder under /tmp with mkdtemp and removes it with everything inside
 * when destroyed, ignoring removal errors. ScopedUserHome points HOME and XDG_CONFIG_HOME into
 * such a folder and, on destruction, gives each variable back its earlier value or unsets it if it
 * had none.
 */
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tpn_test {

namespace {

std::optional<std::string> getVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreVariable(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tpn-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    _path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

std::string TemporaryFolder::File(const std::string& name) const
{
    return _path + "/" + name;
}

ScopedUserHome::ScopedUserHome(const TemporaryFolder& folder)
    : _home(folder.File("home")), _configHome(folder.File("config")), _savedHome(getVariable("HOME")),
      _savedConfigHome(getVariable("XDG_CONFIG_HOME"))
{
    // Only the home folder is created here; the config folder is named in XDG_CONFIG_HOME but left
    // for code under test to create.
    std::filesystem::create_directories(_home);
    ::setenv("HOME", _home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", _configHome.c_str(), 1);
}

ScopedUserHome::~ScopedUserHome()
{
    restoreVariable("HOME", _savedHome);
    restoreVariable("XDG_CONFIG_HOME", _savedConfigHome);
}

} // namespace tpn_test
