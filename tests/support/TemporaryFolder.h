// Test helpers for code that touches the file system or the user's folders.
//
// TemporaryFolder makes a fresh folder under /tmp and removes it with all it
// holds. ScopedUserHome points HOME and XDG_CONFIG_HOME into such a folder
// for its lifetime, so code under test never sees the real home folder, and
// puts the previous values back afterwards.
#pragma once

#include <optional>
#include <string>

namespace tpn_test {

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return _path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;

private:
    std::string _path;
};

class ScopedUserHome {
public:
    // HOME becomes <folder>/home and XDG_CONFIG_HOME <folder>/config.
    explicit ScopedUserHome(const TemporaryFolder& folder);
    ~ScopedUserHome();
    ScopedUserHome(const ScopedUserHome&) = delete;
    ScopedUserHome& operator=(const ScopedUserHome&) = delete;

    const std::string& Home() const { return _home; }
    const std::string& ConfigHome() const { return _configHome; }

private:
    std::string _home;
    std::string _configHome;
    std::optional<std::string> _savedHome;
    std::optional<std::string> _savedConfigHome;
};

} // namespace tpn_test
