/*
 * Runs the file server. The constructor refuses an empty database folder and builds the local
 * database with the rescan interval passed for both of its intervals. Initialize prepares the
 * database before the base processor, and Process runs passes on the processor's single thread
 * until shutdown.
 */
#include "library/FileServer.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/TpnLog.h"

FileServer::FileServer(unsigned int rescanInterval, const Peer& serverPeer, const TpnFilePath& databaseFolder,
                       unsigned int maxAdditionsPerDelta)
    : Processor(1), _rescanInterval(rescanInterval)
{
    if (databaseFolder.IsEmpty()) {
        TPN_LOG(TPN_ERROR, "FAILURE: DatabaseFolder needs to be specified");
        std::exit(-1);
    }
    _database = std::make_unique<LocalFileDatabase>(databaseFolder, serverPeer, this, rescanInterval, rescanInterval,
                                                    maxAdditionsPerDelta);
}

FileServer::~FileServer() = default;

int FileServer::PassWaitSeconds(unsigned int rescanInterval)
{
    // E.g. an interval of 600 gives 30 seconds; anything below 20 divides to 0, and the floor of 1
    // keeps the loop from spinning.
    return std::max(static_cast<int>(rescanInterval / 20), 1);
}

bool FileServer::Initialize()
{
    if (IsInitialized())
        return true;
    TPN_LOG(TPN_INFO, "FileServer::Initialize() starts");
    if (!_database->Initialize())
        return false;
    TPN_LOG(TPN_INFO, "FileServer::Initialize() done");
    // The base processor is initialized only after the database has opened.
    return Processor::Initialize();
}

bool FileServer::Process(int threadIndex)
{
    TPN_ASSERT(0 == threadIndex);
    TPN_LOG(TPN_INFO, "FileServer::Process() starts");
    while (!MustShutdown()) {
        _database->Process();
        if (TimedWaitForShutdownRequest(PassWaitSeconds(_rescanInterval)))
            break;
    }
    TPN_LOG(TPN_INFO, "FileServer::Process() returns");
    return true;
}
