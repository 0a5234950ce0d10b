// The answers of the client cache's container look-ups, as the DAAP servers
// publish them: the library container ("All Songs", id 1) and one container
// per playlist (its LISTS Id + 1).
#pragma once

#include <string>
#include <vector>

// The DAAP id of the library container.
constexpr unsigned int DAAP_LIBRARY_CONTAINER_ID = 1;
// Library container items carry the song's remote id plus this.
constexpr unsigned int DAAP_LIBRARY_ITEM_ID_OFFSET = 100000;

struct DaapContainerItem {
    // The remote id + 100000 in the library container, the LISTITEMS Id in a
    // playlist.
    unsigned int itemId = 0;
    // The song's XFile id.
    unsigned int remoteId = 0;

    bool operator==(const DaapContainerItem&) const = default;
};

// A container's id and name, as the container list gives them.
struct DaapContainerName {
    unsigned int containerId = 0;
    std::string containerName;

    bool operator==(const DaapContainerName&) const = default;
};

// One container between a base revision and a target revision.
struct DaapContainer {
    unsigned int containerId = 0;
    std::string containerName;
    // Present at the target revision.
    std::vector<DaapContainerItem> currentItems;
    // Added after the base revision, up to the target.
    std::vector<DaapContainerItem> addedItems;
    // Removed after the base revision, up to the target.
    std::vector<DaapContainerItem> removedItems;
};
