/*
 * Table cases for the framework's array, list and map templates. Each lambda builds a container,
 * applies operations and returns sizes or contents joined by commas through Join, JoinList or
 * JoinMap. Cases that expect a throw return the Outcome text instead.
 */
#include "cases/CaseTables.h"
#include "framework/CArray.h"
#include "framework/CList.h"
#include "framework/CMapTypes.h"

namespace {

// Reads elements 0 to GetSize()-1 by index and puts a comma before all but the first; an empty
// array gives an empty string.
template <class Array>
std::string Join(const Array& a)
{
    std::string out;
    for (int i = 0; i < a.GetSize(); ++i)
        out += (i ? "," : "") + std::to_string(a[i]);
    return out;
}

template <class List>
std::string JoinList(const List& list)
{
    std::string out;
    for (POSITION p = list.GetHeadPosition(); p;)
        out += (out.empty() ? "" : ",") + std::to_string(list.GetNext(p));
    return out;
}

template <class Map>
std::string JoinMap(const Map& map)
{
    std::string out;
    // Only UINT keys and values fit the locals. Entries come out in the order GetNextAssoc walks
    // them, and the bucket-order case pins that order.
    for (POSITION p = map.GetStartPosition(); p;) {
        UINT key = 0;
        UINT value = 0;
        map.GetNextAssoc(p, key, value);
        out += (out.empty() ? "" : ",") + std::to_string(key) + "=" + std::to_string(value);
    }
    return out;
}

using IdMap = CMap<UINT, UINT, UINT, UINT>;

const TableCase kCases[] = {
    {"array grows by an eighth, at least 4",
     [] {
         CArray<int> a;
         std::string sizes;
         // At 8 elements an eighth is 1, below the minimum of 4, so capacity steps 4, 8, 12.
         for (int i = 0; i < 10; ++i) {
             a.Add(i);
             sizes += std::to_string(a.GetAllocSize()) + " ";
         }
         return sizes + Join(a);
     },
     "4 4 4 4 8 8 8 8 12 12 0,1,2,3,4,5,6,7,8,9"},
    {"array grows by the step given",
     [] {
         CArray<int> a;
         // The second argument of SetSize sets the growth step, so the first Add allocates 10
         // instead of 4.
         a.SetSize(0, 10);
         a.Add(1);
         return std::to_string(a.GetAllocSize());
     },
     "10"},
    {"SetAtGrow fills the gap", [] {
         CArray<int> a;
         // Index 3 lies past the empty array, so elements 0 to 2 are created as 0 before 7 is
         // stored.
         a.SetAtGrow(3, 7);
         return Join(a);
     },
     "0,0,0,7"},
    {"InsertAt and RemoveAt",
     [] {
         CArray<int> a;
         for (int i = 0; i < 5; ++i)
             a.Add(i);
         // Trace: 0,1,2,3,4 becomes 0,9,9,1,2,3,4. RemoveAt(4,2) drops 2 and 3. InsertAt(6,8) is
         // past size 5, so index 5 is filled with 0 before the 8.
         a.InsertAt(1, 9, 2);
         a.RemoveAt(4, 2);
         a.InsertAt(6, 8);
         return Join(a);
     },
     "0,9,9,1,4,0,8"},
    {"Add of an own element", [] {
         CArray<int> a;
         a.Add(5);
         // a[0] refers into storage that Add reallocates at 4 and 8 elements; the case expects the
         // value to survive each growth.
         for (int i = 0; i < 6; ++i)
             a.Add(a[0]);
         return Join(a);
     },
     "5,5,5,5,5,5,5"},
    {"Append to itself",
     [] {
         CArray<int> a;
         a.Add(1);
         a.Add(2);
         // Append returns the index of the first appended element, here 2, and appends the two
         // elements held before the call.
         const int first = a.Append(a);
         return std::to_string(first) + " " + Join(a);
     },
     "2 1,2,1,2"},
    {"index outside throws",
     [] { return Outcome([] { CArray<int> a; a.Add(1); (void)a.GetAt(1); }); }, "CInvalidArgException"},
    {"RemoveAt past the end throws",
     [] { return Outcome([] { CArray<int> a; a.Add(1); a.RemoveAt(0, 2); }); }, "CInvalidArgException"},
    {"list of 25 takes 3 blocks of 10 and reuses freed nodes",
     [] {
         // Blocks hold 10 nodes, so 25 nodes need 3. The 5 freed head nodes serve the 5 AddHead
         // calls, so no fourth block is taken. The last AddHead(-4) ends up at the head.
         CList<int, int> list(10);
         for (int i = 0; i < 25; ++i)
             list.AddTail(i);
         const size_t before = list.GetBlockCount();
         for (int i = 0; i < 5; ++i)
             list.RemoveHead();
         for (int i = 0; i < 5; ++i)
             list.AddHead(-i);
         return std::to_string(before) + " " + std::to_string(list.GetBlockCount()) + " " +
                std::to_string(list.GetCount()) + " " + std::to_string(list.GetHead());
     },
     "3 3 25 -4"},
    {"list insert before, after and remove",
     [] {
         CList<int, int> list;
         // Trace: [2], [1,2], [1,2,4], [1,2,3,4], then removing index 0 gives [2,3,4].
         // InsertBefore with a null position puts 0 at the head.
         const POSITION two = list.AddTail(2);
         list.AddHead(1);
         list.InsertAfter(two, 4);
         list.InsertBefore(list.Find(4), 3);
         list.RemoveAt(list.FindIndex(0));
         list.InsertBefore(nullptr, 0);
         return JoinList(list);
     },
     "0,2,3,4"},
    {"list walks backwards",
     [] {
         CList<int, int> list;
         for (int i = 1; i <= 3; ++i)
             list.AddTail(i);
         std::string out;
         for (POSITION p = list.GetTailPosition(); p;)
             out += std::to_string(list.GetPrev(p));
         return out;
     },
     "321"},
    {"list Find after a position",
     [] {
         CList<int, int> list;
         list.AddTail(7);
         list.AddTail(8);
         list.AddTail(7);
         const POSITION first = list.Find(7);
         // The search starts after first, skipping it and landing on the last 7 at the tail.
         const POSITION second = list.Find(7, first);
         return std::to_string(first != second && second == list.GetTailPosition());
     },
     "1"},
    {"empty list head throws", [] { return Outcome([] { CList<int, int> list; list.RemoveHead(); }); },
     "CInvalidArgException"},
    {"map iterates buckets in order, newest first in a bucket",
     [] {
         // Newest entries go first within a bucket, so 18 precedes 1, and bucket 2 comes after:
         // 18,1,2.
         IdMap map;
         map[1] = 10;
         map[2] = 20;
         map[18] = 180; // 18 % 17 == 1: shares the bucket of 1
         return JoinMap(map);
     },
     "18=180,1=10,2=20"},
    {"map with 127 buckets holds and finds 300 ids",
     [] {
         IdMap map;
         // Values are id*2, so the Lookup of 1299 gives 2598; the case expects 30 blocks for the
         // 300 entries.
         map.InitHashTable(127);
         for (UINT id = 1000; id < 1300; ++id)
             map[id] = id * 2;
         UINT value = 0;
         int seen = 0;
         for (POSITION p = map.GetStartPosition(); p; ++seen) {
             UINT key = 0;
             map.GetNextAssoc(p, key, value);
         }
         const BOOL found = map.Lookup(1299, value);
         return std::to_string(map.GetCount()) + " " + std::to_string(seen) + " " + std::to_string(found) + " " +
                std::to_string(value) + " " + std::to_string(map.GetBlockCount());
     },
     "300 300 1 2598 30"},
    {"map remove and missing keys",
     [] {
         IdMap map;
         map.SetAt(5, 1);
         map.SetAt(6, 2);
         const BOOL removed = map.RemoveKey(5);
         // The second removal of 5 fails, and the failed Lookup leaves value at 99.
         const BOOL again = map.RemoveKey(5);
         UINT value = 99;
         const BOOL found = map.Lookup(5, value);
         return std::to_string(removed) + std::to_string(again) + std::to_string(found) + " " + std::to_string(value) +
                " " + JoinMap(map);
     },
     "100 99 6=2"},
    {"map re-hashes when the table size changes",
     [] {
         IdMap map;
         map[1] = 1;
         map[18] = 18;
         map[35] = 35;
         // Keys 1, 18 and 35 share bucket 1 of 17, newest first. With 199 buckets each key has its
         // own bucket, so they come out in ascending order.
         map.InitHashTable(199);
         return JoinMap(map);
     },
     "1=1,18=18,35=35"},
    {"string map is case sensitive and hashes by text",
     [] {
         CMapStringToPtr map;
         int a = 0;
         int b = 0;
         map[u"BUTTON"] = &a;
         // The keys and the lookups use separate pointers, so matches are by text. BUTTON and
         // button are distinct keys, giving a count of 2.
         map.SetAt(CString(u"button").GetString(), &b);
         void* found = nullptr;
         const BOOL upper = map.Lookup(u"BUTTON", found) && found == &a;
         const BOOL lower = map.Lookup(u"button", found) && found == &b;
         const BOOL missing = map.Lookup(u"Button", found);
         return std::to_string(upper) + std::to_string(lower) + std::to_string(missing) + " " +
                std::to_string(map.GetCount());
     },
     "110 2"},
    {"pointer map",
     [] {
         CMapPtrToPtr map;
         int objects[3];
         for (int& o : objects)
             map[&o] = &o + 1;
         void* value = nullptr;
         const BOOL found = map.Lookup(&objects[1], value);
         return std::to_string(found) + std::to_string(value == &objects[2]) + std::to_string(map.GetCount());
     },
     "113"},
    {"map iteration with a null position throws",
     [] {
         return Outcome([] {
             IdMap map;
             POSITION p = nullptr;
             UINT k = 0;
             UINT v = 0;
             map.GetNextAssoc(p, k, v);
         });
     },
     "CInvalidArgException"},
};

} // namespace

const CaseTable kCollectionTable = MakeTable("Collections", kCases);
