/*
 * Checks the property exchange layer. Values passed through the PX_ functions and enumerators go
 * either to a CArchive as a bare stream or, through RecordingExchange, to a store of named
 * entries. Stored runs a body against a storing archive exchange and returns the bytes, and Loaded
 * replays those bytes through a loading one. Store and load bodies must therefore make the same
 * calls in the same order. Enumerators hand out a position and a section per item, and
 * PX_Serialize reports whether an object was exchanged.
 */
#include "toolkit/common/PropExchange.h"

#include <gtest/gtest.h>

#include <memory>

#include "RecordingExchange.h"
#include "framework/CMemFile.h"
#include "framework/Exceptions.h"

namespace {

// Bytes written through a storing archive exchange.
template <class Body>
std::vector<BYTE> Stored(Body body)
{
    CMemFile file;
    {
        // The archive is closed before the length is read, so its buffered bytes have reached the
        // file.
        CArchive ar(&file, CArchive::store);
        CWtpPropExchangeArchive exchange(ar);
        body(&exchange);
        ar.Close();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

template <class Body>
void Loaded(std::vector<BYTE> bytes, Body body)
{
    // The bytes are taken by value, so the buffer the memory file reads from stays alive while the
    // archive uses it.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CWtpPropExchangeArchive exchange(ar);
    body(&exchange);
}

TEST(PropExchangeTest, ArchiveWritesValuesInCallOrderWithoutNames) {
    const auto bytes = Stored([](CWtpPropExchange* px) {
        BYTE b = 0x7F;
        short s = -2;
        int l = 0x01020304;
        CString text = u"ab";
        PX_Byte(px, u"virt", b, 0);
        PX_Short(px, u"key", s, 0);
        PX_LongNoDefault(px, u"Id", l);
        PX_String(px, u"CheckSum", text, u"");
    });
    // No names are written: the byte 7F, then the short -2 as FE FF, then 0x01020304 low byte
    // first. The string comes after these and is checked only by the round trip, hence at least
    // one more byte.
    const std::vector<BYTE> expected = {0x7F, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01};
    ASSERT_GE(bytes.size(), expected.size() + 1);
    EXPECT_EQ(expected, std::vector<BYTE>(bytes.begin(), bytes.begin() + 7));
    Loaded(bytes, [](CWtpPropExchange* px) {
        EXPECT_TRUE(px->IsLoading());
        BYTE b = 0;
        short s = 0;
        int l = 0;
        CString text;
        PX_Byte(px, u"virt", b, 0);
        PX_Short(px, u"key", s, 0);
        PX_LongNoDefault(px, u"Id", l);
        PX_String(px, u"CheckSum", text, u"");
        EXPECT_EQ(0x7F, b);
        EXPECT_EQ(-2, s);
        EXPECT_EQ(0x01020304, l);
        EXPECT_EQ(CString(u"ab"), text);
    });
}

TEST(PropExchangeTest, EnumeratorCountsCompactlyOrAsProperty) {
    struct Case {
        BOOL compact;
        size_t countBytes;
    };
    for (const Case& c : {Case{TRUE, 2}, Case{FALSE, 4}}) {
        const auto bytes = Stored([&](CWtpPropExchange* px) {
            std::unique_ptr<CWtpPropExchangeEnumerator> enumerator(px->GetEnumerator(u"Icon"));
            // On store, the count given here is written first. The position stays non-zero while
            // items remain, and GetNext advances it.
            UINT position = enumerator->GetPosition(3, c.compact);
            int n = 0;
            while (position) {
                CWtpPropExchangeSection section(enumerator->GetNext(position));
                PX_LongNoDefault(section.Get(), u"Width", n);
                ++n;
            }
        });
        // Compact gives 2 + 3 × 4 = 14 bytes; otherwise the count takes 4 bytes, giving 4 + 12 =
        // 16.
        EXPECT_EQ(c.countBytes + 3 * 4, bytes.size());
        Loaded(bytes, [&](CWtpPropExchange* px) {
            std::unique_ptr<CWtpPropExchangeEnumerator> enumerator(px->GetEnumerator(u"Icon"));
            // On load the count argument goes unused: the count comes from the stream, 3 here.
            UINT position = enumerator->GetPosition(0, c.compact);
            EXPECT_EQ(3u, enumerator->GetCount());
            std::vector<int> read;
            while (position) {
                CWtpPropExchangeSection section(enumerator->GetNext(position));
                int value = -1;
                PX_LongNoDefault(section.Get(), u"Width", value);
                read.push_back(value);
            }
            EXPECT_EQ((std::vector<int>{0, 1, 2}), read);
        });
    }
}

TEST(PropExchangeTest, SectionsAreNamedFromTheEnumeratorsNameAndNumber) {
    auto store = std::make_shared<RecordingExchange::Store>();
    RecordingExchange exchange(store, false);
    std::unique_ptr<CWtpPropExchangeEnumerator> enumerator(exchange.GetEnumerator(u"Accel"));
    UINT position = enumerator->GetPosition(2, FALSE);
    while (position) {
        CWtpPropExchangeSection section(enumerator->GetNext(position));
        BYTE virt = 1;
        PX_Byte(section.Get(), u"virt", virt, 0);
    }
    // The store keeps the count as text under Count and each item's value under the enumerator
    // name, item number, a slash and the value name: three entries in all.
    EXPECT_EQ(CString(u"2"), (*store)[u"Count"]);
    EXPECT_EQ(1u, store->count(u"Accel0/virt"));
    EXPECT_EQ(1u, store->count(u"Accel1/virt"));
    EXPECT_EQ(3u, store->size());
}

TEST(PropExchangeTest, EmptyEnumerationGivesNoPosition) {
    const auto bytes = Stored([](CWtpPropExchange* px) {
        std::unique_ptr<CWtpPropExchangeEnumerator> enumerator(px->GetEnumerator(u"Icon"));
        // A count of zero gives position 0, so a loop over it runs no items.
        EXPECT_EQ(0u, enumerator->GetPosition(0));
    });
    Loaded(bytes, [](CWtpPropExchange* px) {
        std::unique_ptr<CWtpPropExchangeEnumerator> enumerator(px->GetEnumerator(u"Icon"));
        // With default arguments, a load reads back the zero count.
        EXPECT_EQ(0u, enumerator->GetPosition());
    });
}

class Throwing : public CObject {
public:
    void Serialize(CArchive&) override { AfxThrowArchiveException(CArchiveException::endOfFile); }
};

class Counting : public CObject {
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << value;
        else
            ar >> value;
    }
    int value = 0;
};

TEST(PropExchangeTest, SerializeAnswersWhetherTheObjectWasExchanged) {
    // An empty stream with an object whose Serialize throws an archive exception gives FALSE, not
    // an escaping exception.
    Loaded({}, [](CWtpPropExchange* px) {
        Throwing throwing;
        EXPECT_FALSE(PX_Serialize(px, u"Data", &throwing));
    });
    // No archive: a store of named values.
    RecordingExchange recording(std::make_shared<RecordingExchange::Store>(), false);
    Counting counting;
    // An exchange without an archive answers FALSE.
    EXPECT_FALSE(PX_Serialize(&recording, u"Data", &counting));
    counting.value = 9;
    // Through an archive the object is exchanged, and value 9 comes back on load.
    const auto bytes = Stored([&](CWtpPropExchange* px) { EXPECT_TRUE(PX_Serialize(px, u"Data", &counting)); });
    Loaded(bytes, [](CWtpPropExchange* px) {
        Counting loaded;
        EXPECT_TRUE(PX_Serialize(px, u"Data", &loaded));
        EXPECT_EQ(9, loaded.value);
    });
}

TEST(PropExchangeTest, OnlyTheArchiveExchangeIsArchiveBacked) {
    RecordingExchange recording(std::make_shared<RecordingExchange::Store>(), true);
    // Only the archive exchange reports archive backing, and a section taken from it shares both
    // the backing and the loading direction.
    EXPECT_FALSE(recording.IsArchiveBacked());
    Loaded({}, [](CWtpPropExchange* px) {
        EXPECT_TRUE(px->IsArchiveBacked());
        CWtpPropExchangeSection section(px->GetSection(u"Icon0"));
        EXPECT_TRUE(section->IsArchiveBacked());
        EXPECT_TRUE(section->IsLoading());
    });
}

} // namespace
