// A DAAP server on 127.0.0.1 that answers each connection from a script:
// the request head goes in, the answer comes back as byte pieces sent one
// after the other with a short pause, then the connection is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/DmapBuffer.h"

class ScriptedDmapServer {
public:
    // Gets the request target ("/login?..." ) and the whole head.
    using Script = std::function<std::vector<std::string>(const std::string& target, const std::string& head)>;

    // Bound at once; accepting from StartListening on (until then a
    // connect is refused).
    explicit ScriptedDmapServer(Script script, bool listening = true);
    void StartListening();
    ~ScriptedDmapServer();

    uint16_t Port() const { return _port; }
    std::vector<std::string> Targets() const;
    std::vector<std::string> Heads() const;

private:
    void Run();
    void Serve(int fd);

    Script _script;
    int _listener = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _lock;
    std::vector<std::string> _targets;
    std::vector<std::string> _heads;
    std::thread _thread;
};

// A DMAP body written tag by tag.
class DmapWriter {
public:
    DmapWriter& Open(const char (&code)[5]);
    DmapWriter& Close();
    DmapWriter& Byte(const char (&code)[5], uint8_t value);
    DmapWriter& Short(const char (&code)[5], uint16_t value);
    DmapWriter& Long(const char (&code)[5], uint32_t value);
    DmapWriter& Long64(const char (&code)[5], uint32_t high, uint32_t low);
    DmapWriter& Text(const char (&code)[5], std::string_view value);
    // A tag of any code with raw bytes.
    DmapWriter& Raw(uint32_t code, std::string_view bytes);
    std::string Bytes() const;
    DmapBuffer& Buffer() { return _buffer; }

private:
    DmapBuffer _buffer;
};

// "HTTP/1.0 200 OK" with the DMAP type and the body's length.
std::string dmapAnswer(const std::string& body);
