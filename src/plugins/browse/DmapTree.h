// One DMAP answer parsed incrementally from the bytes received so far. A tag
// is consumed only once it is wholly available; containers become nodes of a
// tree whose handlers run as their contents arrive, and a finished
// container is pruned from its parent once its handler ran, so a listing of
// many songs never holds more than one song's nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class DmapWidth { Byte, Short, Long, Text };

struct DmapNode {
    uint32_t code = 0;
    uint8_t type = 0;
    uint32_t length = 0;
    uint32_t consumed = 0; // containers: bytes of children read so far
    uint32_t number = 0;
    std::string text;
    bool handled = false;
    DmapNode* parent = nullptr;
    std::vector<std::unique_ptr<DmapNode>> children;

    // A child of that code whose type is of that width, else null.
    const DmapNode* Child(uint32_t code, DmapWidth width) const;
    uint32_t Number(uint32_t code, DmapWidth width) const;
    // Empty when absent.
    std::string_view Text(uint32_t code) const;
    bool Has(uint32_t code, DmapWidth width) const { return Child(code, width) != nullptr; }
};

// Values above this size are refused: no answer the plug-in reads carries one.
inline constexpr uint32_t kDmapValueLimit = 1024 * 1024;

class DmapTree {
public:
    enum class Step { NeedMore, Finished, Refused };
    // Called for each node whose handler is due; returns nothing.
    using Handler = std::function<void(const DmapNode&)>;

    explicit DmapTree(Handler handler) : _handler(std::move(handler)) {}

    // Consumes what it can of the bytes and returns how many it took.
    Step Feed(const uint8_t* bytes, size_t size, size_t& used);
    const std::string& Error() const { return _error; }

private:
    Step Refuse(std::string error);
    void RunHandler(DmapNode& node);

    Handler _handler;
    std::unique_ptr<DmapNode> _root;
    DmapNode* _current = nullptr;
    uint64_t _skip = 0;
    bool _done = false;
    std::string _error;
};
