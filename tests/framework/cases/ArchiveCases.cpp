/*
 * Builds the Archive case table: each row runs a small store or load through CArchive over a
 * CMemFile and returns a text summary that the shared runner compares with the expected string.
 * Store runs a body against a storing archive, closes it and copies the detached memory block into
 * a byte vector. Load wraps given bytes in a memory file and runs a body against a loading
 * archive. Hex, Concat, Ascii and ClassRecord build and display exact byte layouts. Failure rows
 * go through Outcome and expect the exception's class name and cause number.
 */
#include <cstdio>
#include <memory>

#include "cases/CaseTables.h"
#include "cases/TestClasses.h"
#include "framework/CArray.h"
#include "framework/CList.h"
#include "framework/CMap.h"
#include "framework/CMemFile.h"
#include "framework/COleDateTime.h"
#include "framework/Exceptions.h"

namespace {

using Bytes = std::vector<BYTE>;

template <class Body>
Bytes Store(Body body)
{
    CMemFile file;
    {
        // The archive lives in an inner scope, so it is destroyed before the file's block is
        // detached.
        CArchive ar(&file, CArchive::store);
        body(ar);
        // Close flushes buffered bytes into the memory file; without it the detached block could
        // be incomplete.
        ar.Close();
    }
    const auto length = static_cast<size_t>(file.GetLength());
    // Detach passes ownership of the block to the caller, so it is copied out and then released
    // with std::free.
    BYTE* block = file.Detach();
    Bytes bytes(block, block + length);
    std::free(block);
    return bytes;
}

template <class Body>
void Load(Bytes bytes, Body body)
{
    // The bytes are taken by value, so the buffer the memory file reads outlives the archive. The
    // archive is never closed; it simply goes out of scope.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    body(ar);
}

// Writes at most limit bytes as two-digit uppercase hex, separated by single spaces.
std::string Hex(const Bytes& bytes, size_t limit = 64)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", bytes[i]);
        out += (i ? " " : "") + std::string(text);
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Copies the characters without the terminating zero.
Bytes Ascii(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

// A class record: new-class tag, schema, name length, name.
Bytes ClassRecord(WORD schema, const char* name)
{
    // The name length is stored as a single byte followed by a zero. The schema is split low byte
    // first, so 23 becomes 17 00.
    const auto length = static_cast<BYTE>(std::char_traits<char>::length(name));
    return Concat({{0xFF, 0xFF, static_cast<BYTE>(schema), static_cast<BYTE>(schema >> 8), length, 0}, Ascii(name)});
}

// A stored CTestNode body: the string "n" and the value 7.
const Bytes kNodeBody = {0xFF, 0xFE, 0xFF, 0x01, 'n', 0x00, 0x07, 0x00, 0x00, 0x00};

// Reports the stored bytes and the count read back. For example, 70000 is 0x00011170, so it is
// written as the FF FF escape followed by 70 11 01 00. 0xFFFF also takes the long form, because FF
// FF is itself the escape.
std::string CountRoundTrip(size_t count)
{
    const Bytes bytes = Store([&](CArchive& ar) { ar.WriteCount(count); });
    size_t read = 0;
    // ReadCount refuses counts the stream cannot hold: pad the stream.
    Bytes padded = bytes;
    // Adds count zero bytes so the loader's check against the stream length passes.
    padded.resize(bytes.size() + count, 0);
    Load(padded, [&](CArchive& ar) { read = ar.ReadCount(); });
    return Hex(bytes) + " -> " + std::to_string(read);
}

// Shows the first 6 bytes, the total size, and whether the text survived. "ab" is the FF FE FF
// marker, length 02, then 61 00 62 00: 8 bytes in all. For 300 units the length escapes with FF,
// then 2C 01 (300), so the total is 3+1+2+600 = 606. "x\U0001F600" is three units, giving 3+1+6 =
// 10.
std::string StringRoundTrip(const CString& text)
{
    const Bytes bytes = Store([&](CArchive& ar) { ar << text; });
    CString read;
    Load(bytes, [&](CArchive& ar) { ar >> read; });
    return Hex(bytes, 6) + " " + std::to_string(bytes.size()) + (read == text ? " same" : " differs");
}

// Loads one object of the requested class and reports the outcome; any object read is deleted at
// once.
std::string LoadNodeOutcome(const Bytes& bytes, const CRuntimeClass* requested)
{
    return Outcome([&] {
        Load(bytes, [&](CArchive& ar) { delete ar.ReadObject(requested); });
    });
}

const TableCase kCases[] = {
    {"count below 0xFFFF is 16 bits", [] { return CountRoundTrip(0xFFFE); }, "FE FF -> 65534"},
    {"count 0xFFFF takes the long form", [] { return CountRoundTrip(0xFFFF); }, "FF FF FF FF 00 00 -> 65535"},
    {"count 70000", [] { return CountRoundTrip(70000); }, "FF FF 70 11 01 00 -> 70000"},
    {"string is marked UTF-16", [] { return StringRoundTrip(CString(u"ab")); }, "FF FE FF 02 61 00 8 same"},
    {"empty string", [] { return StringRoundTrip(CString()); }, "FF FE FF 00 4 same"},
    {"non-BMP string", [] { return StringRoundTrip(CString(u"x\U0001F600")); }, "FF FE FF 03 78 00 10 same"},
    {"string of 300 units has a 16-bit length", [] { return StringRoundTrip(CString(u'z', 300)); },
     "FF FE FF FF 2C 01 606 same"},
    {"8-bit string reads as UTF-8",
     [] {
         CString read;
         // A length byte with no FF FE FF marker is the 8-bit form, and its bytes are decoded as
         // UTF-8.
         Load({0x04, 'c', 'a', 0xC3, 0xA9}, [&](CArchive& ar) { ar >> read; });
         return Units(read);
     },
     "ca\\u00E9"},
    {"date round trip",
     [] {
         COleDateTime date(45000.25);
         const Bytes bytes = Store([&](CArchive& ar) { ar << date; });
         COleDateTime read;
         read.m_status = COleDateTime::invalid;
         Load(bytes, [&](CArchive& ar) { ar >> read; });
         // The date must occupy 12 bytes and compare equal after loading.
         return std::to_string(bytes.size()) + (read == date ? " same" : " differs");
     },
     "12 same"},
    {"fixed-width values",
     [] {
         const Bytes bytes = Store([](CArchive& ar) {
             // Every value is little-endian, as the first 7 bytes 01 03 02 07 06 05 04 show. The
             // total size is 1+2+4+4+1+8+2+8+2+4 = 36.
             ar << static_cast<BYTE>(1) << static_cast<WORD>(0x0203) << 0x04050607 << 1.5f << true
                << static_cast<long long>(-2) << static_cast<short>(-3) << 0.25 << u'\u00E9' << 0xFFFFFFFFu;
         });
         BYTE b = 0;
         WORD w = 0;
         int i = 0;
         float f = 0;
         bool flag = false;
         long long ll = 0;
         short s = 0;
         double d = 0;
         char16_t ch = 0;
         UINT u = 0;
         Load(bytes, [&](CArchive& ar) { ar >> b >> w >> i >> f >> flag >> ll >> s >> d >> ch >> u; });
         // The sum b+w+i is 1 + 515 + 67438087 = 67438603.
         return Hex(bytes, 7) + " " + std::to_string(bytes.size()) + " " + std::to_string(b + w + i) + " " +
                std::to_string(f) + " " + std::to_string(flag) + " " + std::to_string(ll) + " " + std::to_string(s) +
                " " + std::to_string(d) + " " + std::to_string(ch) + " " + std::to_string(u);
     },
     "01 03 02 07 06 05 04 36 67438603 1.500000 1 -2 -3 0.250000 233 4294967295"},
    {"stored schema holds for every object of the class",
     [] {
         // Two nodes under one class record of schema 9: the second refers to
         // the record and must be read with schema 9 as well.
         std::vector<UINT> schemas;
         // The bytes 01 80 between the bodies form the class reference 0x8001, which points back
         // to the class record at index 1.
         Load(Concat({ClassRecord(9, "CTestNode"), kNodeBody, {0x01, 0x80}, kNodeBody}), [&](CArchive& ar) {
             for (int n = 0; n < 2; ++n) {
                 CTestNode* node = nullptr;
                 ar >> node;
                 schemas.push_back(node->m_loadedSchema);
                 delete node;
             }
         });
         return std::to_string(schemas[0]) + " " + std::to_string(schemas[1]);
     },
     "9 9"},
    {"object with class record and schema",
     [] {
         CTestNode node;
         node.m_name = u"n";
         node.m_value = 7;
         const Bytes bytes = Store([&](CArchive& ar) { ar << &node; });
         // The expected layout is a CTestNode class record of schema 23 followed by the body
         // described by kNodeBody.
         return Hex(bytes) + (bytes == Concat({ClassRecord(23, "CTestNode"), kNodeBody}) ? " layout" : " other");
     },
     "FF FF 17 00 09 00 43 54 65 73 74 4E 6F 64 65 FF FE FF 01 6E 00 07 00 00 00 layout"},
    {"object reads back with its stored schema",
     [] {
         std::unique_ptr<CTestNode> node;
         Load(Concat({ClassRecord(7, "CTestNode"), kNodeBody}), [&](CArchive& ar) {
             CTestNode* read = nullptr;
             ar >> read;
             node.reset(read);
         });
         // The schema 7 stored in the record must reach the node as m_loadedSchema.
         return std::to_string(node->m_loadedSchema) + " " + Units(node->m_name) + " " + std::to_string(node->m_value);
     },
     "7 n 7"},
    {"repeated object is written once and read back as one",
     [] {
         CTestGroup group;
         auto* a = new CTestNode;
         auto* b = new CTestDerivedNode;
         a->m_value = 1;
         b->m_value = 2;
         // a appears twice and a null pointer is included, so the result checks for 4 entries, the
         // first and third sharing one object, and the derived class kept with values 1 and 2.
         group.m_nodes = {a, b, a, nullptr};
         const Bytes bytes = Store([&](CArchive& ar) { ar << &group; });
         std::unique_ptr<CObject> read;
         Load(bytes, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CTestGroup))); });
         const auto& nodes = static_cast<CTestGroup*>(read.get())->m_nodes;
         return std::to_string(nodes.size()) + " " + std::to_string(nodes[0] == nodes[2]) +
                std::to_string(nodes[0] != nodes[1]) + std::to_string(nodes[3] == nullptr) + " " +
                nodes[1]->GetRuntimeClass()->m_lpszClassName + " " + std::to_string(nodes[0]->m_value) +
                std::to_string(nodes[1]->m_value);
     },
     "4 111 CTestDerivedNode 12"},
    {"second object of a class refers to the class record",
     [] {
         CTestNode first;
         CTestNode second;
         const Bytes bytes = Store([&](CArchive& ar) { ar << &first << &second; });
         // After the first record and body (index 1 class, 2 object) comes the
         // class reference 0x8001.
         const size_t at = ClassRecord(23, "CTestNode").size() + 8;
         return Hex(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 2));
     },
     "01 80"},
    {"map archive form",
     [] {
         CMap<UINT, UINT, UINT, UINT> ids;
         ids[5] = 1;
         // With one pair the layout is count 01 00, key 05 00 00 00, then value 01 00 00 00.
         const Bytes bytes = Store([&](CArchive& ar) { ids.Serialize(ar); });
         CMap<UINT, UINT, UINT, UINT> read;
         // Grows ids to four keys; only this second store is loaded, so the expected result reads
         // as count 4, found 1, value 1.
         for (UINT id : {40000u, 9u, 10u})
             ids[id] = 1;
         const Bytes many = Store([&](CArchive& ar) { ids.Serialize(ar); });
         Load(many, [&](CArchive& ar) { read.Serialize(ar); });
         UINT value = 0;
         const BOOL found = read.Lookup(40000, value);
         return Hex(bytes) + " | " + std::to_string(read.GetCount()) + std::to_string(found) + std::to_string(value);
     },
     "01 00 05 00 00 00 01 00 00 00 | 411"},
    {"array and list round trips",
     [] {
         CArray<int> numbers;
         CList<CString, const CString&> texts;
         for (int i = 0; i < 3; ++i)
             numbers.Add(i * 100);
         texts.AddTail(CString(u"a"));
         texts.AddTail(CString(u"\U0001F600"));
         const Bytes bytes = Store([&](CArchive& ar) {
             numbers.Serialize(ar);
             texts.Serialize(ar);
         });
         CArray<int> numbersRead;
         CList<CString, const CString&> textsRead;
         Load(bytes, [&](CArchive& ar) {
             numbersRead.Serialize(ar);
             textsRead.Serialize(ar);
         });
         // Checks that the count, the last number and a non-BMP string all survive two containers
         // written back to back.
         return std::to_string(numbersRead.GetSize()) + " " + std::to_string(numbersRead[2]) + " " +
                Units(textsRead.GetTail());
     },
     "3 200 \\uD83D\\uDE00"},
    {"peek of 4 bytes consumes nothing",
     [] {
         std::string out;
         Load({0xBF, 0xAD, 0xF0, 0x0F, 0x17, 0x00, 0x00, 0x00}, [&](CArchive& ar) {
             UINT peeked = 0;
             const UINT n = ar.Peek(&peeked, 4);
             UINT tag = 0;
             UINT schema = 0;
             // Peek leaves the position unchanged, so tag reads the same four bytes again and
             // schema reads 17 00 00 00, which is 23.
             ar >> tag >> schema;
             char text[64];
             std::snprintf(text, sizeof text, "%u %08X %08X %u", n, peeked, tag, schema);
             out = text;
         });
         return out;
     },
     "4 0FF0ADBF 0FF0ADBF 23"},
    {"peek near the end answers what is there",
     [] {
         UINT n = 0;
         Load({0x01, 0x02}, [&](CArchive& ar) {
             BYTE bytes[4] = {};
             // Only 2 bytes remain, and Peek returns that count instead of throwing.
             n = ar.Peek(bytes, 4);
         });
         return std::to_string(n);
     },
     "2"},
    {"truncated value", [] { return Outcome([] { Load({0x01, 0x02}, [](CArchive& ar) { int v; ar >> v; }); }); },
     "CArchiveException 3"},
    {"string longer than the stream",
     [] { return Outcome([] { Load({0xFF, 0xFE, 0xFF, 0xFF, 0xE8, 0x03, 'a', 0}, [](CArchive& ar) { CString s; ar >> s; }); }); },
     "CArchiveException 3"},
    {"string with a 4 GiB length",
     [] {
         return Outcome([] {
             // After the FF FE FF marker and the FF and FF FF escapes, a 32-bit length FE FF FF FF
             // far beyond the 10-byte stream is expected to give cause 3, the same as a plain
             // truncation.
             Load({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}, [](CArchive& ar) { CString s; ar >> s; });
         });
     },
     "CArchiveException 3"},
    {"count larger than the stream",
     [] { return Outcome([] { Load({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40}, [](CArchive& ar) { (void)ar.ReadCount(); }); }); },
     "CArchiveException 3"},
    {"64-bit count form",
     [] { return Outcome([] { Load({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, [](CArchive& ar) { (void)ar.ReadCount(); }); }); },
     "CArchiveException 3"},
    {"array count beyond its element bytes",
     [] { return Outcome([] { Load({0x03, 0x00, 1, 0, 0, 0, 2, 0, 0, 0}, [](CArchive& ar) { CArray<int> a; a.Serialize(ar); }); }); },
     "CArchiveException 3"},
    {"wrong class is badClass",
     [] { return LoadNodeOutcome(ClassRecord(1, "CTestOther"), RUNTIME_CLASS(CTestNode)); }, "CArchiveException 6"},
    {"unregistered class is badClass",
     [] { return LoadNodeOutcome(Concat({ClassRecord(1, "CTestMissing"), kNodeBody}), nullptr); },
     "CArchiveException 6"},
    {"overlong class name is badClass",
     [] { return LoadNodeOutcome(ClassRecord(1, std::string(70, 'C').c_str()), nullptr); }, "CArchiveException 6"},
    {"class without creation function is badClass",
     [] { return LoadNodeOutcome(ClassRecord(0xFFFF, "CTestNotCreatable"), nullptr); }, "CArchiveException 6"},
    {"strict class with another schema is badSchema",
     [] { return LoadNodeOutcome(ClassRecord(4, "CTestStrict"), nullptr); }, "CArchiveException 7"},
    {"back reference to an object not read yet",
     [] { return LoadNodeOutcome({0x05, 0x00}, nullptr); }, "CArchiveException 5"},
    {"object reference that names a class record",
     [] {
         // Index 1 is the class record of the first object: not an object.
         return LoadNodeOutcome(Concat({ClassRecord(1, "CTestGroup"), {0x01, 0x00, 0x01, 0x00}}), nullptr);
     },
     "CArchiveException 5"},
    {"class reference that names an object",
     [] { return LoadNodeOutcome(Concat({ClassRecord(1, "CTestGroup"), {0x01, 0x00, 0x02, 0x80}}), nullptr); },
     "CArchiveException 5"},
    {"object cut short inside its body",
     [] {
         // A group of two nodes whose second node is missing: the group and
         // the first node are freed (ASan checks).
         return LoadNodeOutcome(Concat({ClassRecord(1, "CTestGroup"), {0x02, 0x00}, ClassRecord(23, "CTestNode"),
                                        kNodeBody}),
                                nullptr);
     },
     "CArchiveException 3"},
    {"object map index overflow form",
     [] { return LoadNodeOutcome({0xFF, 0x7F, 0x00, 0x00, 0x00, 0x01}, nullptr); }, "CArchiveException 5"},
    {"writing into a loading archive",
     [] { return Outcome([] { Load({}, [](CArchive& ar) { ar << 1; }); }); }, "CArchiveException 2"},
    {"reading from a storing archive",
     [] { return Outcome([] { Store([](CArchive& ar) { int v; ar >> v; }); }); }, "CArchiveException 4"},
    {"creatable class without schema cannot be written",
     [] { return Outcome([] { CTestCreatable object; Store([&](CArchive& ar) { ar << &object; }); }); },
     "CNotSupportedException"},
    {"fixed memory file refuses to grow",
     [] {
         return Outcome([] {
             BYTE block[2];
             // A memory file over a caller's fixed 2-byte block cannot grow, so writing 3 bytes
             // must throw CFileException cause 13.
             CMemFile file(block, 2);
             file.Write("abc", 3);
         });
     },
     "CFileException 13"},
};

} // namespace

// Registers the rows under "Archive", the prefix of these cases' test names in the runner.
const CaseTable kArchiveTable = MakeTable("Archive", kCases);
