/*
 * Moves the process into a fresh network namespace and shapes UDP loss there by running the ip and
 * nft tools. Enter creates the table and the input chain that SetLoss later refills.
 */
#include "support/LossyNamespace.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/CommandOutput.h"

namespace tpn_test {

namespace {
bool run(const std::string& command) {
    CommandOutput output;
    // Merges stderr into the discarded output; only exit code 0 counts as success.
    return RunCommand(command + " 2>&1", output) && output.exitCode == 0;
}
} // namespace

bool LossyNamespace::Enter(std::string* reason) {
    if (geteuid() != 0) {
        *reason = "not root";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        *reason = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    if (!run("ip link set lo up") || !run("nft add table inet spplab") ||
        !run("nft add chain inet spplab input '{ type filter hook input priority 0; }'")) {
        *reason = "ip or nft failed in the new namespace";
        return false;
    }
    return true;
}

bool LossyNamespace::SetLoss(int perMille) {
    // Flushing first makes each call replace the earlier rule instead of adding to it; perMille 50
    // then drops datagrams whose random number in 0..999 is below 50, about 5%.
    if (!run("nft flush chain inet spplab input"))
        return false;
    return perMille <= 0 ||
           run("nft add rule inet spplab input meta l4proto udp numgen random mod 1000 '<' " +
               std::to_string(perMille) + " drop");
}

} // namespace tpn_test
