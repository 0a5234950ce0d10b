// The configuration manager inside the peer program: options that end the
// process, config.xml written by "-w", the log file, and start-up without a
// configuration folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

#include "ConfigTestHome.h"
#include "ProgramRun.h"
#include "config/ConfigXmlFile.h"
#include "messages/XmlDocument.h"
#include "persistence/UserPreferences.h"

namespace {

using config_test::Document;
using config_test::ReadFile;
using config_test::WriteFile;

// The exit status every failing end in these tests gives, from command-line errors to a refused
// start.
constexpr int kExitFailure = 255;
// The homes of these tests hold no account: a normal run stops after the
// configuration, at the required settings.
constexpr int kStoppedWithoutAccount = kExitFailure;

// Each test gets a fresh ConfigTestHome, and the child's HOME, XDG folders and wine prefix all
// point into it, so a run reads and writes nothing outside that home.
class PeerProgram : public testing::Test {
protected:
    PeerProgram()
    {
        // RunProgram's child changes into this folder and exits with 127 if it cannot, so the
        // folder must exist before the first run.
        std::filesystem::create_directories(_home.File("work"));
        // The child gets only this map as its environment, so a variable that is not listed here
        // does not reach it; LANG is fixed to "C".
        _environment = {{"HOME", _home.Home()},
                        {"XDG_CONFIG_HOME", _home.ConfigHome()},
                        {"XDG_DATA_HOME", _home.File("data")},
                        {"WINEPREFIX", _home.File("wine")},
                        {"LANG", "C"}};
        // PATH and the sanitizer options are copied in only when the test process has them set.
        for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                _environment[name] = value;
        }
    }

    // The exit code is -1 when the program did not exit normally or was killed at RunProgram's
    // time limit.
    config_test::ProgramRun Run(const std::vector<std::string>& arguments)
    {
        return config_test::RunProgram(TPN_PEER_PROGRAM, arguments, _environment, WorkFolder());
    }
    std::string WorkFolder() const { return _home.File("work"); }
    // The log is always read from the data folder under the program's own name, whichever
    // configuration file a run uses.
    std::string Log() const { return ReadFile(_home.DataFile("ZezuzodaRoro.log")); }
    bool Exists(const std::string& path) const
    {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0;
    }

    config_test::ConfigTestHome _home;
    std::map<std::string, std::string> _environment;
};

TEST_F(PeerProgram, StartsWithBuiltInValuesAndCreatesNoConfigFile)
{
    // "-x" does not end the program, so the run goes through the whole configuration and stops at
    // the missing account.
    const config_test::ProgramRun run = Run({"-x"});
    EXPECT_EQ(kStoppedWithoutAccount, run.exitCode) << run.errors;
    EXPECT_NE(std::string::npos, run.output.find("Vizirivo Zivav process is starting up"));
    // 4689 is the built-in HTTP port that is reported when no config.xml exists.
    EXPECT_NE(std::string::npos, run.output.find("Local HTTP port: 4689"));
    EXPECT_FALSE(Exists(_home.DataFile("config.xml")));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Config file " + _home.DataFile("config.xml") + " not found"));
    EXPECT_NE(std::string::npos, log.find("Executable: ZezuzodaRoro  -  Build Number: 920"));
    EXPECT_NE(std::string::npos, log.find(" INFO TId "));
    EXPECT_NE(std::string::npos, log.find("Screen Name and Location are required settings for the Peer to start"));
    EXPECT_NE(std::string::npos, log.find("Error when running peer"));
    // Source names without the build machine's folders.
    EXPECT_NE(std::string::npos, log.find(" [src/config/ConfigManager.cpp:"));
    // The data folder is created with permissions 0700, readable and writable by the owner only.
    struct stat status {};
    ASSERT_EQ(0, ::stat(_home.DataFolder().c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 0777);
}

// "-w" merges the file found onto the built-in values and writes the result back: only HttpPort
// differs from the built-ins, and the written text must equal that serialized document followed by
// two newlines.
TEST_F(PeerProgram, WriteOptionWritesTheMergedFileThatReadsBackEqual)
{
    std::filesystem::create_directories(_home.DataFolder());
    WriteFile(_home.DataFile("config.xml"),
              Document("<ConfigXml><ClientConfig><HttpPort>5000</HttpPort></ClientConfig></ConfigXml>"));
    const config_test::ProgramRun run = Run({"-w"});
    EXPECT_EQ(0, run.exitCode) << run.errors;
    EXPECT_TRUE(run.output.empty()) << run.output;
    EXPECT_NE(std::string::npos, Log().find("Config <" + _home.DataFile("config.xml") +
                                            "> file succesfuly (re-)created. Review before re-starting!!"));

    ConfigXml expected = ConfigXmlFile::BuiltIn();
    expected.ClientConfig.HttpPort = 5000;
    const std::string written = ReadFile(_home.DataFile("config.xml"));
    // The expected text is built by serializing the merged values under the root element
    // "ConfigXml", the element name the file must carry to load again.
    const std::string document = writeXmlDocument(false, [&expected](struct soap* context) {
        expected.soap_serialize(context);
        (void)expected.soap_put(context, "ConfigXml", nullptr);
    });
    EXPECT_EQ(document + "\n\n", written);

    // A second run without options reads the file written above and reports port 5000.
    const config_test::ProgramRun again = Run({});
    EXPECT_EQ(kStoppedWithoutAccount, again.exitCode);
    EXPECT_NE(std::string::npos, again.output.find("Local HTTP port: 5000"));
}

TEST_F(PeerProgram, WriteOptionWithoutAFileWritesTheBuiltInValues)
{
    // The file name holds non-ASCII UTF-8 bytes and does not exist, so "-w" writes the built-in
    // values to it.
    const std::string path = _home.File("work/J\xc3\xbcrgen.xml");
    const config_test::ProgramRun run = Run({"-f", path, "-w"});
    EXPECT_EQ(0, run.exitCode) << run.errors;
    ConfigXml read = ConfigXmlFile::BuiltIn();
    // Setting HttpPort to 1 before loading makes the 4689 check prove that the value came from the
    // file.
    read.ClientConfig.HttpPort = 1;
    ASSERT_EQ(kXmlFileLoaded, ConfigXmlFile::Load(read, TpnFilePath::FromNative(path)));
    EXPECT_EQ(4689, read.ClientConfig.HttpPort);
    // With "-w" a missing file is not reported as "not found".
    EXPECT_EQ(std::string::npos, Log().find("not found"));
}

TEST_F(PeerProgram, WriteOptionFailsWhenTheFileCannotBeWritten)
{
    const std::string path = _home.File("missing/config.xml");
    // The folder "missing" is never created, so the write fails; the option order differs from the
    // test above, and both orders are accepted.
    const config_test::ProgramRun run = Run({"-w", "-f", path});
    EXPECT_EQ(kExitFailure, run.exitCode);
    EXPECT_NE(std::string::npos, Log().find("Error writing config file " + path));
    // Standard error carries exactly the one error line with its newline.
    EXPECT_EQ("Error writing config file " + path + "\n", run.errors);
}

TEST_F(PeerProgram, StartThatFailsTellsItsReasonOnStandardError)
{
    const std::string preferences = _home.ConfigHome() + "/Vizirivo Zivav/preferences";
    const config_test::ProgramRun withoutAccount = Run({});
    EXPECT_EQ(kStoppedWithoutAccount, withoutAccount.exitCode);
    EXPECT_EQ("Screen Name and Location are required settings for the Peer to start\nError when running peer\n",
              withoutAccount.errors);
    // The configuration's complaints about optional files stay in the log.
    EXPECT_NE(std::string::npos, Log().find("ERROR TId ")) << Log();
    EXPECT_NE(std::string::npos, Log().find("Could not find plugin folder 2")) << Log();

    // An account whose file was cut short, with no earlier copy to go back to.
    std::filesystem::create_directories(_home.ConfigHome() + "/Vizirivo Zivav");
    const std::string damaged = "[SOFTWARE\\Vizirivo Zivav]\n"
                                "sz 61006c0069006300650000 Account Name\n"
                                "sz 48006f006d0065000000 Peer Loc";
    WriteFile(preferences, damaged);
    const config_test::ProgramRun withDamagedFile = Run({});
    EXPECT_EQ(kExitFailure, withDamagedFile.exitCode);
    EXPECT_EQ("Preferences file <" + preferences + "> is damaged at line 3\n"
              "Screen Name and Location are required settings for the Peer to start\n"
              "Error when running peer\n",
              withDamagedFile.errors);
    // A damaged file is left as it was, and no backup copy is made.
    EXPECT_EQ(damaged, ReadFile(preferences));
    EXPECT_FALSE(Exists(preferences + ".bak"));
}

TEST_F(PeerProgram, OptionsThatEndTheProgram)
{
    // "-f" without a following name is a command-line error: it goes to standard output without a
    // newline, is logged at ERROR level with its source location, and nothing is written.
    const config_test::ProgramRun missingName = Run({"-w", "-f"});
    EXPECT_EQ(kExitFailure, missingName.exitCode);
    EXPECT_EQ("Command line error: Missing Config File Name", missingName.output);
    EXPECT_NE(std::string::npos, Log().find(" ERROR TId "));
    EXPECT_NE(std::string::npos, Log().find("Command line error: Missing Config File Name ["));
    EXPECT_FALSE(Exists(_home.DataFile("config.xml")));

    // "-v" prints the version text and ends with status 0, so the "-h" after it makes no
    // difference.
    const config_test::ProgramRun version = Run({"-v", "-h"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ(0u, version.output.find("\nVersion: 920 (config module built "));
    EXPECT_EQ(")\n\n", version.output.substr(version.output.size() - 3));

    // "-h" alone prints nothing on standard output and ends with the failure status.
    const config_test::ProgramRun help = Run({"-h"});
    EXPECT_EQ(kExitFailure, help.exitCode);
    EXPECT_TRUE(help.output.empty());
}

TEST_F(PeerProgram, UnreadableConfigFileMeansBuiltInValues)
{
    std::filesystem::create_directories(_home.DataFolder());
    // The root element is "Config" rather than "ConfigXml", so the file fails to load, the error
    // is logged and the built-in port is used.
    WriteFile(_home.DataFile("config.xml"),
              Document("<Config><ClientConfig><HttpPort>5000</HttpPort></ClientConfig></Config>"));
    const config_test::ProgramRun run = Run({});
    EXPECT_EQ(kStoppedWithoutAccount, run.exitCode);
    EXPECT_NE(std::string::npos, run.output.find("Local HTTP port: 4689"));
    EXPECT_NE(std::string::npos, Log().find("Error loading config file " + _home.DataFile("config.xml")));
}

TEST_F(PeerProgram, LogGoesToTheDataFolderWhateverTheConfigFile)
{
    const std::string path = _home.File("work/other.xml");
    // The log stays in the data folder even when "-f" names a file in the working folder.
    const config_test::ProgramRun run = Run({"-f", path});
    EXPECT_EQ(kStoppedWithoutAccount, run.exitCode);
    EXPECT_NE(std::string::npos, Log().find("Config file " + path + " not found"));
    EXPECT_FALSE(Exists(_home.File("work/ZezuzodaRoro.log")));
}

TEST_F(PeerProgram, PropertiesFileInTheWorkingFolderReplacesTheLogSetUp)
{
    // A "config.log" in the working folder is read as a log4j properties file: its appender writes
    // "%p %m%n" lines to own.log, and the default log file is never created.
    WriteFile(_home.File("work/config.log"), "log4j.rootLogger=INFO, A\n"
                                             "log4j.appender.A=org.apache.log4j.FileAppender\n"
                                             "log4j.appender.A.File=own.log\n"
                                             "log4j.appender.A.layout=org.apache.log4j.PatternLayout\n"
                                             "log4j.appender.A.layout.ConversionPattern=%p %m%n\n");
    const config_test::ProgramRun run = Run({});
    EXPECT_EQ(kStoppedWithoutAccount, run.exitCode) << run.errors;
    EXPECT_NE(std::string::npos,
              ReadFile(_home.File("work/own.log")).find("INFO Executable: ZezuzodaRoro  -  Build Number: 920\n"));
    EXPECT_FALSE(Exists(_home.DataFile("ZezuzodaRoro.log")));
}

TEST_F(PeerProgram, FolderThatCannotBeMadeStopsStartUpAndWritesNothing)
{
    // A regular file named "data" sits where XDG_DATA_HOME points, so the data folder cannot be
    // created.
    WriteFile(_home.File("data"), "a file where the data folder should be");
    const config_test::ProgramRun run = Run({});
    EXPECT_EQ(kExitFailure, run.exitCode);
    EXPECT_NE(std::string::npos,
              run.errors.find("Cannot create the configuration folder \"" + _home.DataFolder() + "\": "))
        << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find(" ERROR TId ")) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find("Could not initialize [apps/peer/main.cpp:")) << run.errors;
    // find and rfind giving the same position shows that "Could not initialize" appears exactly
    // once.
    EXPECT_EQ(run.errors.find("Could not initialize"), run.errors.rfind("Could not initialize")) << "once";
    EXPECT_TRUE(std::filesystem::is_empty(WorkFolder()));

    // "-v" still works when the folder cannot be made, "-h" still ends with the failure status,
    // and neither writes anything into the working folder.
    const config_test::ProgramRun version = Run({"-v"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ(0u, version.output.find("\nVersion: 920"));
    EXPECT_EQ(kExitFailure, Run({"-h"}).exitCode);
    EXPECT_TRUE(std::filesystem::is_empty(WorkFolder()));
}

TEST_F(PeerProgram, TlsOffStartsWithTheAssertionLogged)
{
    std::filesystem::create_directories(_home.DataFolder());
    // With TLS off, the start goes on to the account check, prints "TLS off" and logs the
    // assertion text about the TLS file defaults.
    WriteFile(_home.DataFile("config.xml"),
              Document("<ConfigXml><ClientConfig><TlsEnabled>false</TlsEnabled></ClientConfig></ConfigXml>"));
    const config_test::ProgramRun run = Run({});
    EXPECT_EQ(kStoppedWithoutAccount, run.exitCode);
    EXPECT_NE(std::string::npos, run.output.find("TLS off"));
    EXPECT_NE(std::string::npos,
              Log().find("Assertion failure <!_configFolder.isEmpty() && "
                         "!_xmlDefaults.ClientConfig.Tls.TrustedCAsFile.empty() && "
                         "!_xmlDefaults.ClientConfig.Tls.CertificateFile.empty() && "
                         "!_xmlDefaults.ClientConfig.Tls.PrivateKeyFile.empty()>"));
}

} // namespace

TEST_F(PeerProgram, MusicFoldersOptionStoresTheFoldersOfTheLibraryAndEnds)
{
    // The library is placed under the home's Music/iTunes folder, where the option looks for it.
    const std::string library = _home.Home() + "/Music/iTunes/iTunes Music Library.xml";
    std::filesystem::create_directories(_home.Home() + "/Music/iTunes");
    std::string tracks;
    int trackId = 0;
    // Three tracks in two folders: "%20" becomes a space, and "/music/b" is counted only once, so
    // the log reports 2 folders.
    for (const char* location : {"/music/b/1.mp3", "/music/a%20c/2.mp3", "/music/b/3.mp3"}) {
        const std::string id = std::to_string(++trackId);
        tracks += "<key>" + id + "</key><dict><key>Track ID</key><integer>" + id +
                  "</integer><key>Location</key><string>file://localhost" + location + "</string></dict>";
    }
    WriteFile(library, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key>"
                       "<dict>" + tracks + "</dict></dict></plist>\n");
    const config_test::ProgramRun run = Run({"-musicfolders"});
    EXPECT_EQ(0, run.exitCode) << run.errors;
    // Ended before the start-up summary.
    EXPECT_TRUE(run.output.empty()) << run.output;
    EXPECT_NE(std::string::npos, Log().find("Peer invoked with Music Folders Search option!"));
    EXPECT_NE(std::string::npos, Log().find("Found 2 folders referenced by iTunes"));
    UserPreferences preferences;
    TpnUtf16String stored;
    ASSERT_TRUE(preferences.GetStringValue(nullptr, u"iTunes Music Folders", stored));
    // Each folder is stored as UTF-16 followed by a NUL, "/music/a c" before "/music/b" although
    // the library lists b first: 10+1+8+1 gives 20 units.
    EXPECT_EQ(std::u16string(u"/music/a c\0/music/b\0", 20), stored.ToU16String());

    // Not alone on the command line, it is no option.
    const config_test::ProgramRun normal = Run({"-musicfolders", "-x"});
    EXPECT_NE(std::string::npos, normal.output.find("Vizirivo Zivav process is starting up"));
}
