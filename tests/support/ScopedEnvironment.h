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
    // A null value removes the variable for the scope.
    ScopedEnvironment(const char* name, const char* value) : _name(name)
    {
        if (const char* old = std::getenv(name))
            _old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnvironment(const char* name, const std::string& value) : ScopedEnvironment(name, value.c_str()) {}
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
