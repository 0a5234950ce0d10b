// The named network namespaces of the NAT lab ("ip netns"): a thread may
// step into one to reach what listens on that namespace's loopback, and a
// program may be started inside one.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Moves the calling thread into the namespace; false when it cannot.
bool enterNetworkNamespace(const std::string& name);

// Runs `work` on a thread of its own inside the namespace (here when the
// name is empty) and waits for it; false when the namespace could not be
// entered, and `work` did not run.
bool inNetworkNamespace(const std::string& name, const std::function<void()>& work);

// `command` run inside the namespace (as it is when the name is empty).
std::vector<std::string> commandInNetworkNamespace(const std::string& name, std::vector<std::string> command);
