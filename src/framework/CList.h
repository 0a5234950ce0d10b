// CList: a doubly linked list of values, its nodes allocated in blocks of the
// block size given at construction (10 by default).
//
// POSITION values point at nodes and stay valid until their node is removed.
// A null position, or asking an empty list for its head or tail, throws
// CInvalidArgException.
#pragma once

#include "framework/CObject.h"
#include "framework/CollectionElements.h"
#include "framework/NodePool.h"

#include <utility>

// ARG_TYPE is the type taken by element arguments, a const reference to TYPE by default.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
public:
    explicit CList(int blockSize = 10) : m_pool(blockSize) {}
    // RemoveAll unlinks every node through the pool before its blocks are released.
    ~CList() override { RemoveAll(); }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    // NonEmpty throws for an empty list instead of dereferencing a null head.
    TYPE& GetHead() { return NonEmpty(m_pHead)->data; }
    const TYPE& GetHead() const { return NonEmpty(m_pHead)->data; }
    TYPE& GetTail() { return NonEmpty(m_pTail)->data; }
    const TYPE& GetTail() const { return NonEmpty(m_pTail)->data; }
    TYPE RemoveHead()
    {
        Node* node = NonEmpty(m_pHead);
        // The value is copied out before Unlink gives the node back to the pool.
        TYPE value(node->data);
        Unlink(node);
        return value;
    }
    TYPE RemoveTail()
    {
        Node* node = NonEmpty(m_pTail);
        TYPE value(node->data);
        Unlink(node);
        return value;
    }

    // Inserting before the head, which is null when the list is empty, so the first node becomes
    // both head and tail.
    POSITION AddHead(ARG_TYPE element) { return InsertNodeBefore(m_pHead, element); }
    POSITION AddTail(ARG_TYPE element) { return InsertNodeAfter(m_pTail, element); }
    void AddHead(const CList* list)
    {
        // Walking the source from tail to head and adding each element at the head keeps its
        // order: [a,b] added onto [x] gives [a,b,x].
        for (POSITION p = list->GetTailPosition(); p;)
            AddHead(list->GetPrev(p));
    }
    void AddTail(const CList* list)
    {
        for (POSITION p = list->GetHeadPosition(); p;)
            AddTail(list->GetNext(p));
    }
    void RemoveAll()
    {
        // Unlinking the head over and over empties the list; only then are the pool's blocks
        // released.
        while (m_pHead)
            Unlink(m_pHead);
        m_pool.ReleaseBlocks();
    }

    POSITION GetHeadPosition() const { return ToPosition(m_pHead); }
    POSITION GetTailPosition() const { return ToPosition(m_pTail); }
    // The element at position; position moves to the next (or previous) one.
    TYPE& GetNext(POSITION& position) { return Step(position, true)->data; }
    const TYPE& GetNext(POSITION& position) const { return Step(position, true)->data; }
    TYPE& GetPrev(POSITION& position) { return Step(position, false)->data; }
    const TYPE& GetPrev(POSITION& position) const { return Step(position, false)->data; }
    TYPE& GetAt(POSITION position) { return At(position)->data; }
    const TYPE& GetAt(POSITION position) const { return At(position)->data; }
    // Assigns into the existing node, so the position stays valid.
    void SetAt(POSITION position, ARG_TYPE element) { At(position)->data = element; }
    void RemoveAt(POSITION position) { Unlink(At(position)); }

    // A null position inserts at the head (InsertBefore) or tail (InsertAfter).
    POSITION InsertBefore(POSITION position, ARG_TYPE element)
    {
        // At rejects only a null position; null takes the head here before At is reached.
        return InsertNodeBefore(position ? At(position) : m_pHead, element);
    }
    POSITION InsertAfter(POSITION position, ARG_TYPE element)
    {
        return InsertNodeAfter(position ? At(position) : m_pTail, element);
    }

    // The first match after startAfter (from the head when null), or null.
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const
    {
        // Starting after startAfter lets repeated calls, each given the last result, find
        // successive matches by operator==.
        for (Node* node = startAfter ? At(startAfter)->next : m_pHead; node; node = node->next)
            if (node->data == value)
                return ToPosition(node);
        return nullptr;
    }
    // The position of the index-th element, or null.
    POSITION FindIndex(int index) const
    {
        if (index < 0 || index >= m_nCount)
            return nullptr;
        Node* node = m_pHead;
        // A linear walk: FindIndex(2) on [a,b,c] steps twice and lands on c.
        while (index-- > 0)
            node = node->next;
        return ToPosition(node);
    }

    // The count, then the elements from head to tail.
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<size_t>(m_nCount));
            for (Node* node = m_pHead; node; node = node->next)
                SerializeElements(ar, &node->data, 1);
            return;
        }
        size_t count = ar.ReadCount();
        // The archive is asked for count times the smallest stored element size before any element
        // is built, so an oversized count is caught before the loop.
        ar.EnsureAvailable(count * MinStoredSize<TYPE>());
        while (count-- > 0) {
            // Each element is value-initialised, read in, then appended; loading adds to the
            // elements already held instead of replacing them.
            TYPE element{};
            SerializeElements(ar, &element, 1);
            AddTail(element);
        }
    }

    // Blocks currently held by the pool.
    size_t GetBlockCount() const { return m_pool.BlockCount(); }

private:
    // next is null at the tail and prev is null at the head.
    struct Node {
        // The element argument is forwarded, so data is built directly from it.
        template <class Arg>
        explicit Node(Arg&& value) : data(std::forward<Arg>(value))
        {
        }
        Node* next = nullptr;
        Node* prev = nullptr;
        TYPE data;
    };

    // A POSITION is simply the node's address.
    static POSITION ToPosition(Node* node) { return reinterpret_cast<POSITION>(node); }
    static Node* At(POSITION position)
    {
        if (!position)
            AfxThrowInvalidArgException();
        // Only null is rejected; any other value is taken as a node of this list.
        return reinterpret_cast<Node*>(position);
    }
    static Node* Step(POSITION& position, bool forward)
    {
        Node* node = At(position);
        // The position becomes null after the last element (or before the first), which ends a
        // loop of the form while (p).
        position = ToPosition(forward ? node->next : node->prev);
        return node;
    }
    static Node* NonEmpty(Node* node)
    {
        if (!node)
            AfxThrowInvalidArgException();
        return node;
    }

    POSITION InsertNodeBefore(Node* next, ARG_TYPE element)
    {
        Node* node = m_pool.New(element);
        node->next = next;
        // Inserting before null appends after the tail; in an empty list both links stay null and
        // Link makes the node head and tail.
        node->prev = next ? next->prev : m_pTail;
        Link(node);
        return ToPosition(node);
    }
    POSITION InsertNodeAfter(Node* prev, ARG_TYPE element)
    {
        Node* node = m_pool.New(element);
        node->prev = prev;
        // Inserting after null puts the node in front of the head.
        node->next = prev ? prev->next : m_pHead;
        Link(node);
        return ToPosition(node);
    }
    // Each neighbour points at the node, or the head or tail pointer does when the node sits at
    // that end.
    void Link(Node* node)
    {
        (node->prev ? node->prev->next : m_pHead) = node;
        (node->next ? node->next->prev : m_pTail) = node;
        ++m_nCount;
    }
    // The neighbours are joined around the node, and the head or tail moves when the node was at
    // an end, before the pool takes the node back.
    void Unlink(Node* node)
    {
        (node->prev ? node->prev->next : m_pHead) = node->next;
        (node->next ? node->next->prev : m_pTail) = node->prev;
        m_pool.Delete(node);
        --m_nCount;
    }

    // Owns the storage of every node of the list.
    NodePool<Node> m_pool;
    // m_pHead and m_pTail are both null exactly when the list is empty.
    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    // Kept equal to the number of linked nodes by Link and Unlink.
    int m_nCount = 0;
};
