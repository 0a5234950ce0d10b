/*
 * Tests the skin reading layer: CWtpSkinIniText splitting UTF-16 resource bytes into lines, the
 * naming helpers for resources and the default INI, and CWtpSkinManagerResourceFile opening a skin
 * from a folder on disk or from a module of resources. FakeSystem stands in for the system port.
 * It gives a module handle only for modulePath and serves text resources from a map keyed by
 * upper-case name. It also records each module load and image request and counts frees, so tests
 * can see which route was taken and that modules are released. The last test reads one built skin
 * both ways and compares the results.
 */
#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/SkinBuilder.h"
#include "support/TemporaryFolder.h"
#include "toolkit/skin/SkinTestSupport.h"
#include "toolkit/skin/SkinClassProperties.h"
#include "toolkit/skin/SkinResourceFile.h"

namespace {

using Bytes = std::basic_string<uint8_t>;

// Encodes as UTF-16 little-endian, low byte first, with no byte-order mark; callers add U+FEFF
// themselves when a case needs it.
Bytes Utf16(const std::u16string& text)
{
    Bytes bytes;
    for (char16_t ch : text) {
        bytes.push_back(static_cast<uint8_t>(ch & 0xFF));
        bytes.push_back(static_cast<uint8_t>(ch >> 8));
    }
    return bytes;
}

std::vector<std::u16string> Lines(const Bytes& bytes)
{
    CWtpSkinIniText text(bytes.data(), bytes.size());
    std::vector<std::u16string> lines;
    CString line;
    while (text.ReadString(line))
        lines.push_back(line.Str());
    return lines;
}

TEST(SkinIniTextTest, LineEndsMarkAndOddSize)
{
    // A lone CR ends a line, while a lone LF stays inside it. A leading U+FEFF is skipped, and
    // blank lines are kept. A last line without an ending is still returned, an odd trailing byte
    // is dropped, and an embedded NUL stays in the line.
    struct Case {
        Bytes bytes;
        std::vector<std::u16string> lines;
    } cases[] = {
        {Utf16(u"a\r\nb\r\n"), {u"a", u"b"}},
        {Utf16(u"a\rb\r"), {u"a", u"b"}},
        {Utf16(u"\xFEFF[A]\r\nlast"), {u"[A]", u"last"}},
        {Utf16(u"a\r\n\r\nb"), {u"a", u"", u"b"}},
        {Utf16(u"a\nb\r\n"), {u"a\nb"}},
        {Utf16(u"ab") + Bytes{0x41}, {u"ab"}},
        {Utf16(u"\xFEFF"), {}},
        {Bytes{0x41}, {}},
        {Bytes{}, {}},
        {Utf16(std::u16string(u"x\0y\r", 4)), {std::u16string(u"x\0y", 3)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.bytes), c.lines);
}

TEST(SkinIniTextTest, NamesOfResourcesAndDefaultIni)
{
    // Resource names replace dots and backslashes with underscores and keep the case.
    EXPECT_EQ(WtpSkinResourceName(u"NormalBlack.INI"), CString(u"NormalBlack_INI"));
    EXPECT_EQ(WtpSkinResourceName(u"BLUE\\BUTTON.BMP"), CString(u"BLUE_BUTTON_BMP"));
    struct Case {
        std::u16string themes;
        const char16_t* name;
    } cases[] = {
        {u"[documentation]\r\n[File.Normalcolor]\r\n", u"Normalcolor_ini"},
        {u"[File.NormalBlue] [File.Other]", u"NormalBlue_ini"},
        {u"[File.NoEnd\r\n", u""},
        {u"[Files]\r\n", u""},
        {u"[File.]", u"_ini"},
    };
    for (const Case& c : cases) {
        Bytes bytes = Utf16(c.themes);
        EXPECT_EQ(WtpSkinDefaultIniName(bytes.data(), bytes.size()), CString(c.name));
    }
}

// A system with one module of made-up resources; files are real.
class FakeSystem : public CWtpSkinResourcePort {
public:
    bool IsFile(const CString& path) override
    {
        // This switch lets a test simulate a file that exists but cannot be opened; otherwise stat
        // must find a regular file.
        if (lockedFiles)
            return true;
        struct stat st {};
        return stat(Narrow(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    void* LoadDataModule(const CString& path) override
    {
        // Every path is recorded; the fake itself serves as the module handle, and only for
        // modulePath.
        loads.push_back(path.Str());
        return path == CString(modulePath.c_str()) ? this : nullptr;
    }
    void FreeDataModule(void*) override { ++frees; }
    bool FindTextResource(void*, const CString& name, const uint8_t*& data, size_t& size) override
    {
        // Upper-casing the name makes lookups case-insensitive against the upper-case keys. The
        // returned pointer points into the map, so it stays valid while that entry exists.
        CString upper = name;
        upper.MakeUpper();
        auto found = texts.find(upper.Str());
        if (found == texts.end())
            return false;
        data = found->second.data();
        size = found->second.size();
        return true;
    }
    bool LoadModuleString(void* module, unsigned id, CString& text) override
    {
        // Only string 5000 is answered. A non-null module reads moduleSchema and a null one reads
        // programSchema, and an empty string counts as absent.
        if (id != 5000 || (module ? moduleSchema : programSchema).empty())
            return false;
        text = CString((module ? moduleSchema : programSchema).c_str());
        return true;
    }
    CWtpSkinImage* LoadImageFile(const CString& path, bool) override
    {
        // Image loads only record the request, with the prefix "file:" or "res:", and return
        // nullptr.
        images.push_back(u"file:" + path.Str());
        return nullptr;
    }
    CWtpSkinImage* LoadImageResource(void*, const CString& name, bool) override
    {
        images.push_back(u"res:" + name.Str());
        return nullptr;
    }

    // Keeps only the low byte of each character, which is enough for the ASCII paths of a
    // temporary folder.
    static std::string Narrow(const CString& text)
    {
        std::string out;
        for (char16_t ch : text.Str())
            out.push_back(static_cast<char>(ch));
        return out;
    }

    std::u16string modulePath = u"Black.msstyles";
    std::map<std::u16string, Bytes> texts;
    std::string moduleSchema;
    std::string programSchema;
    std::vector<std::u16string> loads;
    std::vector<std::u16string> images;
    int frees = 0;
    // Files seen by the system that the reader cannot open (locked by another program).
    bool lockedFiles = false;
};

std::vector<std::u16string> ReadAll(CWtpSkinLineSource& source)
{
    std::vector<std::u16string> lines;
    CString line;
    while (source.ReadString(line))
        lines.push_back(line.Str());
    return lines;
}

TEST(SkinResourceFileTest, ModuleFormReadsTheIniResource)
{
    FakeSystem system;
    // The resource name comes from the INI name: NormalBlack.INI becomes NORMALBLACK_INI once
    // upper-cased.
    system.texts[u"NORMALBLACK_INI"] = Utf16(u"\xFEFF[GLOBALS]\r\nIMAGECOUNT = 3");
    system.moduleSchema = "OFFICE 2007 style";
    CWtpSkinManagerResourceFile reader(system);
    ASSERT_TRUE(reader.Open(u"Black.msstyles", u"NormalBlack.INI"));
    EXPECT_EQ(ReadAll(reader), (std::vector<std::u16string>{u"[GLOBALS]", u"IMAGECOUNT = 3"}));
    // The schema string is matched regardless of case.
    EXPECT_EQ(reader.GetSchemaKind(), WtpSkinSchemaKind::Office2007);
    reader.LoadSkinImage(u"BLUE\\BUTTON.BMP", true);
    // Paths that climb upward, start at the root or a drive, use forward slashes or are empty are
    // refused before any request reaches the system; only the relative backslash path becomes a
    // resource name.
    for (const char16_t* refused : {u"..\\X.BMP", u"\\X.BMP", u"C:X.BMP", u"A\\..\\..\\X", u"/ETC/X", u""})
        EXPECT_EQ(reader.LoadSkinImage(refused, true), nullptr);
    EXPECT_EQ(system.images, std::vector<std::u16string>{u"res:BLUE_BUTTON_BMP"});
    reader.Close();
    EXPECT_EQ(system.frees, 1);
}

TEST(SkinResourceFileTest, DefaultIniNameAndFailures)
{
    FakeSystem system;
    system.texts[u"THEMES_INI"] = Utf16(u"[File.NormalBlue]\r\n");
    system.texts[u"NORMALBLUE_INI"] = Utf16(u"[BUTTON]\r\n");
    CWtpSkinManagerResourceFile reader(system);
    // A null INI name makes the reader take the default name from THEMES_INI.
    ASSERT_TRUE(reader.Open(u"Black.msstyles", nullptr));
    EXPECT_EQ(reader.GetIniFileName(), CString(u"NormalBlue_ini"));
    EXPECT_EQ(reader.GetResourcePath(), CString(u"Black.msstyles"));
    EXPECT_EQ(ReadAll(reader), std::vector<std::u16string>{u"[BUTTON]"});
    EXPECT_EQ(reader.GetSchemaKind(), WtpSkinSchemaKind::Default);

    // After a failed Open, ReadString returns false, even though an earlier Open succeeded.
    EXPECT_FALSE(reader.Open(u"Black.msstyles", u"Missing.INI"));
    EXPECT_FALSE(reader.ReadString(*std::make_unique<CString>()));
    EXPECT_FALSE(reader.Open(u"Other.msstyles", u"NormalBlue.INI"));
    EXPECT_FALSE(reader.Open(nullptr, u"NormalBlue.INI"));
    EXPECT_FALSE(reader.Open(u"", nullptr));
    system.texts[u"THEMES_INI"] = Utf16(u"[File.NormalBlue");
    EXPECT_FALSE(reader.Open(u"Black.msstyles", u""));
    // This counts module releases over all the opens above, so a change in when Open frees a
    // module shows up here.
    EXPECT_EQ(system.frees, 2);
}

TEST(SkinResourceFileTest, FolderFormComesFirst)
{
    tpn_test::TemporaryFolder folder;
    FakeSystem system;
    // The module path equals the folder, so a module load would succeed; finding loads empty
    // therefore proves the folder file was read first.
    system.modulePath = CString(folder.File("skin").c_str()).Str();
    system.texts[u"SKIN_INI"] = Utf16(u"[MODULE]\r\n");
    // With no module loaded, the program's own string 5000 decides the schema kind.
    system.programSchema = "Office 2007 Style";
    // Backslashes join the folder and the file as the system joins them.
    std::ofstream(folder.File("skin\\skin.ini"), std::ios::binary) << "[Folder]\r\nIMAGECOUNT = 3";
    CWtpSkinManagerResourceFile reader(system);
    ASSERT_TRUE(reader.Open(CString(folder.File("skin").c_str()), u"skin.ini"));
    EXPECT_EQ(ReadAll(reader), (std::vector<std::u16string>{u"[Folder]", u"IMAGECOUNT = 3"}));
    EXPECT_FALSE(reader.ReadString(*std::make_unique<CString>()));
    EXPECT_TRUE(system.loads.empty());
    EXPECT_EQ(reader.GetSchemaKind(), WtpSkinSchemaKind::Office2007);
    std::ofstream(folder.File("skin\\A.BMP")) << "x";
    reader.LoadSkinImage(u"A.BMP", false);
    reader.LoadSkinImage(u"B.BMP", false);
    // Only A.BMP exists in the folder, so only that file is requested; the missing B.BMP makes no
    // request.
    EXPECT_EQ(system.images.size(), 1u);

    // An INI file that is there but cannot be read fails without the module.
    system.lockedFiles = true;
    // Once the INI file is seen as present, a failure to read it ends Open without falling back to
    // the module.
    EXPECT_FALSE(reader.Open(CString(folder.File("skin").c_str()), u"locked.ini"));
    EXPECT_TRUE(system.loads.empty());
}

TEST(SkinResourceFileTest, BuilderSkinReadsAlikeInBothForms)
{
    const tpn_test::SkinBuilder skin = tpn_test::SkinBuilder::ColourCoded();
    tpn_test::TemporaryFolder folder;
    // The folder form joins folder and file with a backslash.
    skin.WriteFolder(folder.Path(), "skin\\Normal.INI");
    FakeSystem system;
    std::vector<uint8_t> utf16 = skin.IniUtf16();
    system.texts[u"NORMAL_INI"] = Bytes(utf16.begin(), utf16.end());
    ScreenAt96Dpi screen;
    std::vector<std::vector<std::u16string>> lines;
    for (const CString& path : {CString(u"Black.msstyles"), CString(folder.File("skin").c_str())}) {
        system.modulePath = u"Black.msstyles";
        CWtpSkinManagerResourceFile reader(system);
        // Reading uses up the reader, so it is opened again before the schema reads the same
        // lines.
        ASSERT_TRUE(reader.Open(path, u"Normal.INI"));
        lines.push_back(ReadAll(reader));
        ASSERT_TRUE(reader.Open(path, u"Normal.INI"));
        CWtpSkinManagerSchema schema(WtpSkinSchemaKind::Default, screen, nullptr);
        schema.ReadProperties(reader);
        CWtpSkinClassProperties button(schema, u"BUTTON");
        EXPECT_EQ(button.GetThemeInt(1, 2, 2401, 0), 5);
        EXPECT_EQ(button.GetThemeColor(1, 2, 3803, 0), 0xFFu);
        EXPECT_EQ(button.GetThemeColor(1, 1, 3803, 0), 0x030201u);
        EXPECT_EQ(button.GetThemeString(3, 0, 3001, u""), CString(u"PARTS\\CHECK.BMP"));
    }
    // Both forms must give the same 23 lines from the same built skin.
    EXPECT_EQ(lines[0].size(), 23u);
    EXPECT_EQ(lines[0], lines[1]);
}

} // namespace
