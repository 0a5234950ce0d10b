// NodePool: the node store of the lists and maps. Nodes are carved from
// blocks of a fixed number of nodes (the collection's block size) and reused
// through a free list; blocks are returned only when the pool is emptied.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

template <class Node>
class NodePool {
public:
    explicit NodePool(int blockSize) : m_nBlockSize(blockSize > 0 ? static_cast<size_t>(blockSize) : 1) {}
    ~NodePool() { ReleaseBlocks(); }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    template <class... Args>
    Node* New(Args&&... args)
    {
        if (!m_pFree)
            AddBlock();
        Slot* slot = m_pFree;
        m_pFree = slot->next;
        try {
            return new (slot->storage) Node(std::forward<Args>(args)...);
        } catch (...) {
            slot->next = m_pFree;
            m_pFree = slot;
            throw;
        }
    }

    void Delete(Node* node)
    {
        node->~Node();
        Slot* slot = reinterpret_cast<Slot*>(node);
        slot->next = m_pFree;
        m_pFree = slot;
    }

    // Every node must have been deleted first.
    void ReleaseBlocks()
    {
        for (Slot* block : m_blocks)
            delete[] block;
        m_blocks.clear();
        m_pFree = nullptr;
    }

    size_t BlockCount() const { return m_blocks.size(); }
    size_t BlockSize() const { return m_nBlockSize; }

private:
    union Slot {
        Slot* next;
        alignas(Node) unsigned char storage[sizeof(Node)];
    };

    void AddBlock()
    {
        m_blocks.reserve(m_blocks.size() + 1);
        Slot* block = new Slot[m_nBlockSize];
        m_blocks.push_back(block);
        // Chained so that the first node of the block is handed out first.
        for (size_t i = m_nBlockSize; i-- > 0;) {
            block[i].next = m_pFree;
            m_pFree = &block[i];
        }
    }

    size_t m_nBlockSize;
    Slot* m_pFree = nullptr;
    std::vector<Slot*> m_blocks;
};
