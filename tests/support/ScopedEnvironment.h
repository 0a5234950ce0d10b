// Sets an environment variable for a scope and puts the old value (or its
// absence) back afterwards. Only for tests that start no threads reading
// the environment meanwhile.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tpn_test {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : _name(name)
    {
        if (const char* old = std::getenv(name))
            _old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (_old)
            ::setenv(_name, _old->c_str(), 1);
        else
            ::unsetenv(_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* _name;
    std::optional<std::string> _old;
};

} // namespace tpn_test
