/*
 * Parses one DMAP answer with a state machine that Feed advances as far as the given bytes allow,
 * and it can be resumed with more data later. It has four states: discarding an unknown tag's
 * value (_skip), reading an 8-byte tag header (code and length, both big-endian), reading a whole
 * leaf value, or closing a container once its consumed bytes reach its length. Tag types come from
 * the content-code table: 12 is a container, 9 is text, and the others are numbers. RunHandler
 * makes each node's handler run at most once, and a closed container is dropped from its parent.
 */
#include "plugins/browse/DmapTree.h"

#include <algorithm>

#include "plugins/browse/ContentCodeTable.h"
#include "plugins/browse/DebugLog.h"

namespace {

// Maps a type code to the width the caller asks for: 1–2 are Byte, 3–4 Short, 5–8, 10 and 11 Long,
// and 9 Text.
bool hasWidth(uint8_t type, DmapWidth width)
{
    switch (width) {
    case DmapWidth::Byte:
        return type == 1 || type == 2;
    case DmapWidth::Short:
        return type == 3 || type == 4;
    case DmapWidth::Long:
        return type == 5 || type == 6 || type == 7 || type == 8 || type == 10 || type == 11;
    case DmapWidth::Text:
        return type == 9;
    }
    return false;
}

uint32_t bigEndian(const uint8_t* bytes, size_t count)
{
    // Reads count bytes, most significant first; for example, 00 00 01 2C gives 300.
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

size_t typeBytes(uint8_t type)
{
    switch (type) {
    case 1:
    case 2:
        return 1;
    case 3:
    case 4:
        return 2;
    default:
        return 4; // 64-bit values keep their high half only
    }
}

} // namespace

const DmapNode* DmapNode::Child(uint32_t code, DmapWidth width) const
{
    // Returns the first child in arrival order whose code matches and whose width fits; a child
    // with the same code but another width is passed over.
    for (const auto& child : children)
        if (child->code == code && hasWidth(child->type, width))
            return child.get();
    return nullptr;
}

uint32_t DmapNode::Number(uint32_t code, DmapWidth width) const
{
    const DmapNode* child = Child(code, width);
    return child ? child->number : 0;
}

std::string_view DmapNode::Text(uint32_t code) const
{
    const DmapNode* child = Child(code, DmapWidth::Text);
    return child ? std::string_view(child->text) : std::string_view();
}

DmapTree::Step DmapTree::Refuse(std::string error)
{
    browseLog().Line(error);
    _error = std::move(error);
    return Step::Refused;
}

void DmapTree::RunHandler(DmapNode& node)
{
    if (node.handled)
        return;
    node.handled = true;
    _handler(node);
}

DmapTree::Step DmapTree::Feed(const uint8_t* bytes, size_t size, size_t& used)
{
    // used counts only the bytes consumed by this call; the caller must offer the rest again,
    // together with any new data.
    used = 0;
    while (!_done) {
        if (_skip > 0) {
            // The unknown tag's value can span several calls; the 64-bit minimum keeps the
            // remaining count in range.
            size_t taken = static_cast<size_t>(std::min<uint64_t>(_skip, size - used));
            used += taken;
            _skip -= taken;
            if (_skip > 0)
                return Step::NeedMore;
            continue;
        }
        // A new header is due at the start of the answer or inside a container that still has
        // bytes left.
        if (!_current || (_current->type == 12 && _current->consumed < _current->length)) {
            if (size - used < 8)
                return Step::NeedMore;
            uint32_t code = bigEndian(bytes + used, 4);
            uint32_t length = bigEndian(bytes + used + 4, 4);
            auto entry = contentCodeTable().Find(code);
            bool usable = entry && entry->type >= 1 && entry->type <= 12;
            if (!usable)
                browseLog().Line(" ERROR! Unknown code " + codeText(code) + " 0x" + hexText(code));
            // An unknown tag at the root refuses the whole answer; an unknown tag inside a
            // container is only skipped.
            if (!_current) {
                if (!usable)
                    return Refuse(" ERROR!: daapReadHeader failed! destroying object! ");
            } else if (uint64_t{length} + 8 > _current->length - _current->consumed) {
                return Refuse(" ERROR! tag " + codeText(code) + " longer than its container ");
            }
            // Leaf values are held whole in memory, so they are capped; containers are streamed,
            // so they are not.
            if (usable && entry->type != 12 && length > kDmapValueLimit)
                return Refuse(" ERROR! value of " + codeText(code) + " too long ");
            used += 8;
            if (!usable) {
                // Skipped whole, so the next tag header is read where it starts.
                _current->consumed += 8 + length;
                _skip = length;
                continue;
            }
            auto node = std::make_unique<DmapNode>();
            node->code = code;
            node->type = entry->type;
            node->length = length;
            node->parent = _current;
            DmapNode* child = node.get();
            if (!_current) {
                _root = std::move(node);
            } else {
                _current->children.push_back(std::move(node));
                // Only the header is counted here; the child's value or body is added when the
                // child closes.
                _current->consumed += 8;
                // A container child appearing after leaf siblings lets the parent's handler run
                // now, with those leaves readable, before the nested contents arrive; the parent's
                // own close then finds it already handled.
                if (child->type == 12 && _current->children.front()->type != 12)
                    RunHandler(*_current);
            }
            _current = child;
            continue;
        }
        DmapNode* node = _current;
        DmapNode* parent = node->parent;
        // A leaf is taken only when its whole value is present; a length of 0 yields an empty text
        // or the number 0.
        if (node->type != 12) {
            if (size - used < node->length)
                return Step::NeedMore;
            const uint8_t* value = bytes + used;
            if (node->type == 9)
                node->text.assign(reinterpret_cast<const char*>(value), node->length);
            else
                node->number = bigEndian(value, std::min<size_t>(node->length, typeBytes(node->type)));
            used += node->length;
            RunHandler(*node);
            if (parent)
                parent->consumed += node->length;
        } else {
            RunHandler(*node);
            if (parent) {
                // The container's body is added here; its 8-byte header was counted when it
                // opened.
                parent->consumed += node->consumed;
                // Its handler has read it: drop it rather than keep every song.
                parent->children.pop_back();
            }
        }
        _current = parent;
        // Closing the root ends the answer; later calls return Finished with nothing used.
        _done = parent == nullptr;
    }
    return Step::Finished;
}
