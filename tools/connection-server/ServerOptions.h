// The stand-in connection server's settings, read from its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Answers the scripted mode forces on every pairing and list request, so that
// tests can see how a peer copes with a server that says something wrong.
// An unset member leaves the server's own value.
struct ServerScript {
    std::optional<std::string> rdvScreenName;  // aPeer's screen name in the RDVs
    std::optional<uint32_t> connectionId;       // in the RDVs
    std::optional<std::string> sessionKey;      // in the RDVs, as given
    std::optional<uint32_t> transportType;      // any value, also unsupported ones
    std::optional<uint32_t> traversalBehavior;  // any value
    std::optional<uint32_t> listErrorCode;      // in every list answer
    std::optional<std::string> finalAnswer;     // sent as is in place of each RDV
    // Pair at once, without REQUEST-UDP: the RDV is the first answer, and each
    // side's local UDP address stands in for its public one.
    bool rdvWithoutUdp = false;
};

struct ServerOptions {
    std::string listenAddress = "127.0.0.1";
    uint16_t tcpPort = 0; // 0: the system chooses
    uint16_t udpPort = 0;
    // The address peers are told to reach this server at (PeerState); empty:
    // the address each peer reached it at.
    std::string publicAddress;

    bool tls = true;
    std::string certificateFile; // PEM chain, server certificate first
    std::string keyFile;
    std::string caFile; // when set, client certificates are asked for and checked

    // "name:password" lines; without the file any password is accepted.
    std::string accountsFile;
    uint32_t minimumBuild = 920;

    int udpWaitMs = 5000;     // for the UdpResponse of a paired side
    int connectTimeoutS = 0;  // for the buddy of a CONNECT; 0: the command's timeout (60 when 0)
    int activeGraceS = 30;    // a serving peer stays listed this long after its registration
    int idleTimeoutS = 600;   // a connection that says nothing for this long is closed

    ServerScript script;

    // --make-demo-certs: write a demo CA and a server certificate and stop.
    std::string demoCertificateFolder;
    std::string serverName = "localhost"; // the demo server certificate's name
};

// Parses argv; false with `error` set on a bad command line, `help` set for
// --help (then `error` holds the usage text).
bool parseServerOptions(const std::vector<std::string>& arguments, ServerOptions& options,
                        std::string& error, bool& help);
