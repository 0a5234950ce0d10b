// CMap: a hash map from keys to values, its entries allocated in blocks of the
// block size (10 by default) over a hash table of a fixed number of buckets
// (17 unless InitHashTable sets another), allocated on the first insertion.
//
// Iteration visits the buckets in order and, within a bucket, the newest entry
// first; changing the table size re-hashes the entries already held.
#pragma once

#include <utility>
#include <vector>

#include "framework/CObject.h"
#include "framework/CollectionElements.h"
#include "framework/NodePool.h"

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
public:
    explicit CMap(int blockSize = 10) : m_pool(blockSize) {}
    ~CMap() override { RemoveAll(); }
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }
    UINT GetHashTableSize() const { return m_nHashTableSize; }
    // A size of 0 is taken as 1.
    void InitHashTable(UINT hashSize, BOOL allocNow = TRUE)
    {
        m_nHashTableSize = hashSize > 0 ? hashSize : 1;
        std::vector<Assoc*> old;
        old.swap(m_table);
        if (allocNow || m_nCount > 0)
            m_table.assign(m_nHashTableSize, nullptr);
        // Re-insert oldest first so each bucket keeps newest-first order.
        std::vector<Assoc*> entries;
        for (Assoc* head : old)
            for (Assoc* a = head; a; a = a->next)
                entries.push_back(a);
        for (auto a = entries.rbegin(); a != entries.rend(); ++a)
            LinkInto(*a);
    }

    BOOL Lookup(ARG_KEY key, VALUE& value) const
    {
        const Assoc* a = Find(key);
        if (!a)
            return FALSE;
        value = a->value;
        return TRUE;
    }
    // The value of key, made (value-initialised) when missing.
    VALUE& operator[](ARG_KEY key)
    {
        if (Assoc* a = Find(key))
            return a->value;
        if (m_table.empty())
            m_table.assign(m_nHashTableSize, nullptr);
        Assoc* a = m_pool.New(key);
        a->hash = HashKey<ARG_KEY>(key);
        LinkInto(a);
        ++m_nCount;
        return a->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    BOOL RemoveKey(ARG_KEY key)
    {
        if (m_table.empty())
            return FALSE;
        Assoc** link = &m_table[Bucket(HashKey<ARG_KEY>(key))];
        for (; *link; link = &(*link)->next) {
            if ((*link)->key == key) {
                Assoc* a = *link;
                *link = a->next;
                m_pool.Delete(a);
                --m_nCount;
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll()
    {
        for (Assoc* head : m_table) {
            while (head) {
                Assoc* next = head->next;
                m_pool.Delete(head);
                head = next;
            }
        }
        std::vector<Assoc*>().swap(m_table);
        m_nCount = 0;
        m_pool.ReleaseBlocks();
    }

    POSITION GetStartPosition() const { return ToPosition(FirstFrom(0)); }
    // The entry at position; position moves to the next one (null after the last).
    void GetNextAssoc(POSITION& position, KEY& key, VALUE& value) const
    {
        if (!position)
            AfxThrowInvalidArgException();
        const Assoc* a = reinterpret_cast<const Assoc*>(position);
        key = a->key;
        value = a->value;
        position = ToPosition(a->next ? a->next : FirstFrom(Bucket(a->hash) + 1));
    }

    // The count, then each key and its value in iteration order.
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<size_t>(m_nCount));
            for (Assoc* head : m_table) {
                for (Assoc* a = head; a; a = a->next) {
                    SerializeElements(ar, &a->key, 1);
                    SerializeElements(ar, &a->value, 1);
                }
            }
            return;
        }
        size_t count = ar.ReadCount();
        ar.EnsureAvailable(count * (MinStoredSize<KEY>() + MinStoredSize<VALUE>()));
        while (count-- > 0) {
            KEY key{};
            VALUE value{};
            SerializeElements(ar, &key, 1);
            SerializeElements(ar, &value, 1);
            SetAt(key, value);
        }
    }

    size_t GetBlockCount() const { return m_pool.BlockCount(); }

private:
    struct Assoc {
        template <class Arg>
        explicit Assoc(Arg&& k) : key(std::forward<Arg>(k)), value()
        {
        }
        Assoc* next = nullptr;
        UINT hash = 0;
        KEY key;
        VALUE value;
    };

    static POSITION ToPosition(const Assoc* a) { return reinterpret_cast<POSITION>(const_cast<Assoc*>(a)); }
    UINT Bucket(UINT hash) const { return hash % m_nHashTableSize; }
    const Assoc* FirstFrom(size_t bucket) const
    {
        for (; bucket < m_table.size(); ++bucket)
            if (m_table[bucket])
                return m_table[bucket];
        return nullptr;
    }
    Assoc* Find(ARG_KEY key) const
    {
        if (m_table.empty())
            return nullptr;
        for (Assoc* a = m_table[Bucket(HashKey<ARG_KEY>(key))]; a; a = a->next)
            if (a->key == key)
                return a;
        return nullptr;
    }
    void LinkInto(Assoc* a)
    {
        Assoc*& head = m_table[Bucket(a->hash)];
        a->next = head;
        head = a;
    }

    NodePool<Assoc> m_pool;
    std::vector<Assoc*> m_table;
    UINT m_nHashTableSize = 17;
    int m_nCount = 0;
};
