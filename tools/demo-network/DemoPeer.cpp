/*
 * Writes one demo peer's home from inside a process whose HOME and XDG folders already point
 * there. setUpDemoPeer creates the data folder, copies the CA in and writes config.xml. It then
 * installs a local PeerConfigManager as TheConfig just long enough to store the buddy list and
 * preferences. Both roles live in a fixed table, so the pointers and references that
 * findDemoPeerRole and otherDemoPeerRole hand out stay valid for the program's life.
 */
#include "DemoPeer.h"

#include "config/PeerConfigManager.h"
#include "platform/UserFolders.h"

#include <cstdio>
#include <filesystem>

namespace {

const DemoPeerRole kRoles[] = {
    {"alice", "Alice", "Home", true},
    {"bob", "Bob", "Laptop", false},
};

int fail(const DemoPeerRole& role, const std::string& what)
{
    std::printf("  %-5s | FAILED: %s\n", role.name, what.c_str());
    return 1;
}

} // namespace

const DemoPeerRole* findDemoPeerRole(const std::string& name)
{
    for (const DemoPeerRole& role : kRoles) {
        if (name == role.name)
            return &role;
    }
    return nullptr;
}

const DemoPeerRole& otherDemoPeerRole(const DemoPeerRole& role)
{
    // Chosen by the serving flag rather than by name: a serving role gets the second entry, any
    // other role gets the first.
    return role.serving ? kRoles[1] : kRoles[0];
}

int setUpDemoPeer(const DemoPeerRole& role, const std::string& caFile, const DemoPeerPorts& ports,
                  const std::string& musicFolder)
{
    const std::string folder = UserDataFolder();
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (!failure)
        std::filesystem::copy_file(caFile, folder + "/ca.pem", std::filesystem::copy_options::overwrite_existing,
                                   failure);
    if (failure)
        return fail(role, "cannot set up " + folder + ": " + failure.message());
    std::string error;
    if (!writeDemoProgramConfig(folder, ports, error))
        return fail(role, error);
    PeerConfigManager config;
    // TheConfig points at this stack object, so it is reset before returning on both paths below.
    TheConfig = &config;
    const char* argv[] = {"demo-network"};
    int status = 0;
    if (!config.Initialize(1, argv)) {
        status = fail(role, "cannot read its configuration in " + folder);
    } else {
        BuddyList buddies;
        buddies.buddies.emplace_back(otherDemoPeerRole(role).screenName);
        // Whether the save worked is judged below by the buddy list file existing.
        config.SaveBuddyList(buddies);
        // Any password will do: the stand-in server has no account list here.
        if (!std::filesystem::exists(config.BuddyListFile().ToNative()) ||
            !setDemoProgramPreferences(config, role.screenName, role.computerName,
                                       std::string("demo-") + role.name, musicFolder))
            status = fail(role, "cannot store its buddy list and preferences in " + folder);
    }
    TheConfig = nullptr;
    return status;
}
