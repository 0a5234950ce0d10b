// DMAP tags as the servers write them, and the content-codes answer, checked
// byte by byte and by an independent DMAP reader (Perl's Net::DAAP::DMAP).
#include "http/DmapBuffer.h"
#include "http/DmapContentCodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/CommandOutput.h"
#include "support/TemporaryFolder.h"

namespace {

// An empty buffer's data is null, which std::string cannot take, so size 0 maps to an empty
// string.
std::string bytesOf(const DmapBuffer& buffer)
{
    DmapBuffer::Bytes bytes = buffer.GetData();
    return bytes.size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

// Each value is truncated to a char, so 200 becomes the byte 0xc8.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

TEST(DmapTest, LeavesAndContainers)
{
    DmapBuffer empty;
    EXPECT_EQ(nullptr, empty.GetData().data);
    EXPECT_EQ(0u, empty.GetData().size);

    DmapBuffer status;
    status.BeginTag(DmapCode("mstt"));
    status.AppendUInt32(200);
    status.EndTag();
    // A leaf is its code, a big-endian length of 4 and the value, with 200 as 0xc8 in the last
    // byte.
    EXPECT_EQ(bytes({0x6d, 0x73, 0x74, 0x74, 0, 0, 0, 4, 0, 0, 0, 0xc8}), bytesOf(status));

    DmapBuffer nested;
    nested.BeginTag(DmapCode("mlcl"));
    nested.BeginTag(DmapCode("mlit"));
    nested.BeginTag(DmapCode("minm"));
    nested.EndTag(); // empty string
    nested.BeginTag(DmapCode("mikd"));
    nested.AppendByte(2);
    // EndTag returns the buffer, so the chain closes mikd and then the first mlit.
    nested.EndTag().EndTag();
    nested.BeginTag(DmapCode("mlit"));
    nested.EndTag(); // empty container
    nested.BeginTag(DmapCode("mpro"));
    // A version is two big-endian 16-bit halves, so 3 and 2 become 0,3,0,2 with length 4.
    nested.AppendVersion(3, 2);
    nested.EndTag().EndTag();
    EXPECT_EQ(0u, nested.OpenTags());
    EXPECT_EQ(std::string("mlcl") + bytes({0, 0, 0, 45}) +          // 25 + 8 + 12
                  "mlit" + bytes({0, 0, 0, 17}) +                   // 8 + 9
                  "minm" + bytes({0, 0, 0, 0}) +                    //
                  "mikd" + bytes({0, 0, 0, 1, 2}) +                 //
                  "mlit" + bytes({0, 0, 0, 0}) +                    //
                  "mpro" + bytes({0, 0, 0, 4, 0, 3, 0, 2}),
              bytesOf(nested));
}

TEST(DmapTest, ContentCodesAnswer)
{
    const DmapBuffer& answer = contentCodesAnswer();
    // Both calls yield the same object, so the answer is built once and kept.
    EXPECT_EQ(&answer, &contentCodesAnswer()); // made once
    std::string text = bytesOf(answer);
    ASSERT_EQ(4767u, text.size());
    // The head's length excludes its own 8 bytes: 4767 - 8 = 4759, which is 0x1297.
    EXPECT_EQ(std::string("mccr") + bytes({0, 0, 0x12, 0x97}), text.substr(0, 8)); // 4759
    EXPECT_EQ(std::string("mstt") + bytes({0, 0, 0, 4, 0, 0, 0, 200}), text.substr(8, 12));
    // The first dictionary entry holds mcnm 8 + 4, mcna 8 + 11 and mcty 8 + 2, 41 bytes in all,
    // written 0x29; with its own head it fills the 49 bytes compared.
    EXPECT_EQ(std::string("mdcl") + bytes({0, 0, 0, 0x29}) + "mcnm" + bytes({0, 0, 0, 4}) + "miid" + "mcna" +
                  bytes({0, 0, 0, 0x0b}) + "dmap.itemid" + "mcty" + bytes({0, 0, 0, 2, 0, 5}),
              text.substr(20, 49));
    EXPECT_EQ(DmapCode("aeSP"), dmapContentCodes.back().code);
}

// A value of the tag's type, and the text the reader prints for it.
std::string writeLeaf(DmapBuffer& buffer, const DmapContentCode& row, int index)
{
    // Writes one leaf of the row's type with a value derived from index and returns what the Perl
    // reader should print for it; the caller supplies the path and name.
    buffer.BeginTag(row.code);
    std::string printed;
    if (row.code == DmapCode("mcnm")) {
        // A code is written as a number; the reader shows it as its text.
        buffer.AppendUInt32(DmapCode("asal"));
        buffer.EndTag();
        return "asal";
    }
    switch (row.type) {
    case DmapType::Byte:
        buffer.AppendByte(static_cast<uint8_t>(index));
        printed = std::to_string(index);
        break;
    case DmapType::UInt16:
        buffer.AppendUInt16(static_cast<uint16_t>(1000 + index));
        printed = std::to_string(1000 + index);
        break;
    case DmapType::UInt32:
    case DmapType::Date:
        // Values from 3000000000 lie above 2^31, so a reader taking 32-bit values as signed would
        // print negatives and fail the comparison.
        buffer.AppendUInt32(static_cast<uint32_t>(3000000000u + index));
        printed = std::to_string(3000000000u + index);
        break;
    case DmapType::String:
        // A non-ASCII UTF-8 prefix plus the tag name gives each string tag a distinct value, and
        // the script's UTF-8 output prints it back byte for byte.
        printed = std::string("caf\xc3\xa9 ") + row.name;
        buffer.AppendString(printed);
        break;
    case DmapType::Version:
        buffer.AppendVersion(3, 2);
        printed = "3"; // the reader keeps the major number
        break;
    case DmapType::UInt64:
    // These types would write an empty tag and print nothing; the caller never passes them.
    case DmapType::Container:
        break;
    }
    buffer.EndTag();
    return printed;
}

TEST(DmapTest, AnIndependentReaderDecodesWhatWeWrite)
{
    tpn_test::TemporaryFolder folder;
    std::ofstream(folder.File("codes"), std::ios::binary) << bytesOf(contentCodesAnswer());

    // Every leaf type under one listing item, and every container holding a
    // status, so each code of the table is read once.
    DmapBuffer tree;
    std::ostringstream expected;
    tree.BeginTag(DmapCode("mlcl"));
    tree.BeginTag(DmapCode("mlit"));
    // index counts every table row, skipped ones included, so each leaf's value follows its row's
    // position in the table.
    int index = 0;
    for (const DmapContentCode& row : dmapContentCodes) {
        ++index;
        if (row.type == DmapType::Container || row.type == DmapType::UInt64)
            continue; // no 64-bit tag is ever written
        expected << "/dmap.listing/dmap.listingitem/" << row.name << " = " << writeLeaf(tree, row, index) << "\n";
    }
    // Closes the listing item; the containers that follow sit directly under mlcl.
    tree.EndTag();
    for (const DmapContentCode& row : dmapContentCodes) {
        if (row.type != DmapType::Container)
            continue;
        // Each container gets one mstt child, so the reader prints a path ending in dmap.status
        // for every container code.
        tree.BeginTag(row.code);
        tree.BeginTag(DmapCode("mstt"));
        tree.AppendUInt32(200);
        tree.EndTag().EndTag();
        expected << "/dmap.listing/" << row.name << "/dmap.status = 200\n";
    }
    tree.EndTag();
    std::ofstream(folder.File("tree"), std::ios::binary) << bytesOf(tree);

    // The reader first learns our vocabulary from the content-codes answer,
    // then reads the tree with it.
    std::ofstream(folder.File("read.pl")) << "use strict; use Net::DAAP::DMAP qw(:all); binmode STDOUT, ':utf8';\n"
                                             "sub slurp { local $/; open my $f, '<:raw', shift or die; <$f> }\n"
                                             "my $codes = dmap_unpack(slurp($ARGV[0]));\n"
                                             "print qq(codes $_\\n) for @{dmap_flatten($codes)};\n"
                                             "update_content_codes($codes);\n"
                                             "print qq($_\\n) for @{dmap_flatten(dmap_unpack(slurp($ARGV[1])))};\n";
    tpn_test::CommandOutput run;
    // stderr is merged into the output, so a Perl error shows in run.text and in the exit-code
    // failure message.
    ASSERT_TRUE(tpn_test::RunCommand(
        "perl '" + folder.File("read.pl") + "' '" + folder.File("codes") + "' '" + folder.File("tree") + "' 2>&1", run));
    ASSERT_EQ(0, run.exitCode) << run.text;

    std::ostringstream expectedCodes;
    // The reader flattens the codes answer as one status line and then three lines per table row,
    // in table order; the tree's lines follow.
    expectedCodes << "codes /dmap.contentcodesresponse/dmap.status = 200\n";
    for (const DmapContentCode& row : dmapContentCodes) {
        const std::string prefix = "codes /dmap.contentcodesresponse/dmap.dictionary/";
        // The code packs four characters big-endian in a uint32; shifting each byte down and
        // truncating to char rebuilds the text, with a trailing NUL.
        char code[5] = {static_cast<char>(row.code >> 24), static_cast<char>(row.code >> 16),
                        static_cast<char>(row.code >> 8), static_cast<char>(row.code), 0};
        expectedCodes << prefix << "dmap.contentcodesnumber = " << code << "\n"
                      << prefix << "dmap.contentcodesname = " << row.name << "\n"
                      << prefix << "dmap.contentcodestype = " << static_cast<int>(row.type) << "\n";
    }
    std::istringstream wanted(expectedCodes.str() + expected.str());
    std::istringstream read(run.text);
    std::string wantedLine;
    std::string readLine;
    int line = 0;
    // Compares line by line and stops at the first difference, naming its line and the expected
    // text.
    while (std::getline(wanted, wantedLine)) {
        ++line;
        ASSERT_TRUE(std::getline(read, readLine)) << "output ends before line " << line << ": " << wantedLine;
        ASSERT_EQ(wantedLine, readLine) << "line " << line;
    }
    // Any output beyond the expected lines also fails, showing the first extra line.
    EXPECT_FALSE(std::getline(read, readLine)) << "more output than expected: " << readLine;
}

} // namespace
