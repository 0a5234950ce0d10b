// The demo's own DAAP client: the few requests a music player makes to play
// one song from a buddy's share, each on a connection of its own with a
// time limit, their answers read as DMAP. Not a general client: it walks
// the share's first database only, which is the only one a share has.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct DaapSongEntry {
    uint32_t itemId = 0;
    std::string name;
};

class DemoDaapClient {
public:
    explicit DemoDaapClient(uint16_t port) : _port(port) {}

    // "/server-info": the share's name.
    bool ServerInfo(std::string& name);
    // "/login": the session id every later request carries.
    bool Login();
    // "/update" from revision 1: the share's current revision.
    bool Update();
    // The songs of the database at the current revision, with their names.
    bool Songs(std::vector<DaapSongEntry>& songs);
    // One song's bytes, as the player would stream them. A re-encoded song's
    // length is announced as an estimate: with `estimatedLength` an answer
    // that ends early still counts when it brought bytes.
    bool Fetch(uint32_t itemId, std::string& bytes, bool estimatedLength = false);

    uint32_t Session() const { return _session; }
    // From the last request's send to the first byte of its answer's body.
    std::chrono::steady_clock::duration FirstByteTime() const { return _firstByteTime; }
    uint32_t Revision() const { return _revision; }
    // Why the last request failed.
    const std::string& Error() const { return _error; }

private:
    bool Get(const std::string& path, std::string& body, bool estimatedLength = false);
    // Parses a DMAP answer; `onNode` sees every value and finished container.
    template <class OnNode>
    bool Parse(const std::string& path, const std::string& body, OnNode onNode);
    std::string SessionQuery() const;

    uint16_t _port;
    uint32_t _session = 0;
    uint32_t _revision = 0;
    std::string _error;
    std::chrono::steady_clock::duration _firstByteTime{};
};
