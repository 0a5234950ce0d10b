// The processor that owns the local library database and keeps it current:
// one worker thread runs a pass (LocalFileDatabase::Process) and then waits
// max(rescan interval / 20, 1) seconds for the shutdown request, until it
// comes. The serving side reads the database through it from its own
// threads (deltas, file paths), which the database's mutex serialises with
// the passes.
#pragma once

#include <memory>

#include "foundation/Processor.h"
#include "library/LocalFileDatabase.h"

class FileServer : public Processor {
public:
    // rescanInterval: seconds, also the scan and import intervals. An empty
    // databaseFolder ends the program.
    FileServer(unsigned int rescanInterval, const Peer& serverPeer, const TpnFilePath& databaseFolder,
               unsigned int maxAdditionsPerDelta);
    ~FileServer() override;

    // Opens or builds the database file.
    bool Initialize() override;
    bool Process(int threadIndex) override;

    LocalFileDatabase& Database() { return *_database; }
    // Seconds between the end of one pass and the start of the next.
    static int PassWaitSeconds(unsigned int rescanInterval);

private:
    std::unique_ptr<LocalFileDatabase> _database;
    unsigned int _rescanInterval;
};
