/*
 * Assembles the plain-text technical block of a support request in a fixed order: banner, build,
 * media player version, user and machine, processors, sign-on style, shared folders, network test
 * results and the network script's log. Each helper appends to the same UTF-16 text, reading from
 * the SupportEnvironment's system information, preferences and process runner. Formatted numbers
 * pass through a 256-byte buffer and are widened as Latin-1. The network parts can run two
 * external programs and wait for each one within the environment's limits.
 */
#include "ui/mail/SupportInformation.h"
#include "ui/core/PreferenceReads.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <vector>

#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"
#include "persistence/UserPreferences.h"
#include "ui/core/PeerProcess.h"
#include "ui/core/VersionFile.h"
#include "ui/mail/MailText.h"
#include "ui/mail/ProcessRunner.h"
#include "ui/mail/SystemInformation.h"

namespace {

constexpr char kBanner[] = "\n\n\n\n\n===============================================\n"
                           " The information below is needed by Technical Support\n"
                           "===============================================\n\n";

// Block size of the network log's reading.
constexpr size_t kLogBlock = 4096;

// Appends a printf-style text of our own (numbers and ASCII words only).
__attribute__((format(printf, 2, 3))) void AppendFormatted(std::u16string& text, const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts any output longer than 255 characters, and the bytes are widened as Latin-1,
    // so formats must keep to numbers and ASCII words.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    text += Latin1ToUtf16(buffer);
}

// Maps the stored network scan status to a word; any value outside 0 to 3 reads as Invalid.
const char* ScanStatusWord(int status)
{
    switch (status) {
    case 0:
        return "Unknown";
    case 1:
        return "Success";
    case 2:
        return "Can't connect";
    case 3:
        return "NAT test error";
    default:
        return "Invalid";
    }
}

void AppendUserAndMachine(SystemInformation& system, std::u16string& text)
{
    std::u16string user;
    const bool userKnown = system.UserName(user);
    // When a read fails, the label is still appended, followed by whatever the call left in the
    // string.
    TPN_ASSERT(userKnown);
    text += u"\nUser Name: " + user;
    if (system.IsAdministrator())
        text += u" (member of the Administrator's group)";

    std::u16string computer;
    const bool computerKnown = system.ComputerName(computer);
    TPN_ASSERT(computerKnown);
    text += u"\nSystem Name: " + computer;

    OsVersion version;
    const bool versionKnown = system.Version(version);
    TPN_ASSERT(versionKnown);
    AppendFormatted(text, "\nOS Version: Major=%u Minor=%u Build=%u Platform=%u", version.major, version.minor,
                    version.build, version.platform);
    // The service pack text is added only when there is one.
    if (!version.servicePack.empty())
        text += u", Version=" + version.servicePack;
}

void AppendProcessors(SystemInformation& system, std::u16string& text)
{
    const ProcessorInfo processors = system.Processors();
    AppendFormatted(text, "\nProcessor(s): %u x ", processors.count);
    switch (processors.architecture) {
    case kArchitectureIntel:
        AppendFormatted(text, "Intel Architecture (level %u) ", processors.level);
        break;
    case kArchitectureIa64:
        text += u"IA64 Architecture ";
        break;
    case kArchitectureAmd64:
        text += u"AMD64 Architecture ";
        break;
    default:
        AppendFormatted(text, "Unknown Architecture (arch=%u level=%u) ", processors.architecture, processors.level);
        break;
    }
    // The revision holds the model in its high byte and the stepping in its low byte, so 0x0A07
    // gives Model 10, Stepping 7.
    AppendFormatted(text, "CPU Model %u, Stepping %u\nProcessor Features: ", (processors.revision >> 8) & 0xFF,
                    processors.revision & 0xFF);
    // Features are listed in this table's order, and each name already ends in a space.
    static constexpr struct {
        int feature;
        const char16_t* name;
    } kFeatures[] = {{kFeature3DNow, u"3DNow! "}, {kFeatureMmx, u"MMX "}, {kFeatureSse, u"SSE "}, {kFeatureSse2, u"SSE2 "}};
    for (const auto& feature : kFeatures)
        if (system.HasProcessorFeature(feature.feature))
            text += feature.name;
}

void AppendSharedFolders(UserPreferences& preferences, std::u16string& text)
{
    text += u"Shared folder(s):";
    std::vector<TpnFilePath> folders;
    (void)preferences.GetNewSharedFolders(folders);
    if (folders.empty())
        text += u"No shared folders found!";
    for (const TpnFilePath& folder : folders)
        text += u"\n\t" + Utf8ToUtf16(folder.ToNative());
}

} // namespace

void BuildSupportInformation(SupportEnvironment& environment, std::u16string& text)
{
    text += Latin1ToUtf16(kBanner);
    AppendFormatted(text, "Vizirivo Zivav Build Number: %u", kProgramVersion);
    if (!AppendITunesVersion(environment.system, text))
        text += u"\nUnable to retrieve iTunes version";
    AppendUserAndMachine(environment.system, text);
    AppendProcessors(environment.system, text);
    // A missing preference reads as sign-on style 0.
    AppendFormatted(text, "\nSign-on style: %d\n", desktop::ReadIntPreference(environment.preferences, u"Account Autologon", 0));
    AppendSharedFolders(environment.preferences, text);
    // The network test may run here, before its results are read.
    AppendNetworkDetails(environment, text);
    std::u16string configuration;
    // The script's log is appended only when one could be read.
    if (ReadNetworkConfiguration(environment, configuration))
        text += configuration + u"\n";
}

bool AppendITunesVersion(SystemInformation& system, std::u16string& text)
{
    // The array is zero-filled, so any field the call leaves unset prints as 0.
    std::array<uint16_t, 4> version{};
    if (!system.ITunesVersion(version))
        return false;
    AppendFormatted(text, "\niTunes version: %u.%u.%u.%u", version[0], version[1], version[2], version[3]);
    return true;
}

void AppendNetworkDetails(SupportEnvironment& environment, std::u16string& text)
{
    UserPreferences& preferences = environment.preferences;
    int status = desktop::ReadIntPreference(preferences, u"Scan Status", 0);
    // Status 0 means the test never ran. The peer program runs it with -netdiag, and the status is
    // read again once the program ends or the netdiag limit passes. If it is still 0, it prints as
    // Unknown.
    if (status == 0) {
        // Without a program folder the test cannot run, and nothing at all is appended.
        if (environment.installationFolder.empty())
            return;
        (void)environment.processes.RunHidden(peer_process::PeerProgramPath(environment.installationFolder),
                                              {"-netdiag"}, environment.installationFolder, environment.netdiagLimit);
        status = desktop::ReadIntPreference(preferences, u"Scan Status", 0);
    }
    text += u"\nVizirivo Zivav Network Scan Status: ";
    text += Latin1ToUtf16(ScanStatusWord(status));
    AppendFormatted(text, "\nVizirivo Zivav Network Type: 0x%x\n",
                    static_cast<unsigned>(desktop::ReadIntPreference(preferences, u"NAT Category", 0)));
    char address[kIpAddressTextSize] = {};
    // The address is stored as an int and passed on as its 32-bit pattern. A null result from the
    // conversion prints as empty text.
    const char* dotted =
        IpAddressToString(static_cast<uint32_t>(desktop::ReadIntPreference(preferences, u"Local Address", 0)), address);
    text += u"Vizirivo Zivav Network Local IP: " + Latin1ToUtf16(dotted ? dotted : "");
    text += u"\nVizirivo Zivav Network LLADDR: " + Utf8ToUtf16(desktop::ReadUtf8Preference(preferences, u"ARP Address")) + u"\n";
}

bool ReadNetworkConfiguration(SupportEnvironment& environment, std::u16string& text)
{
    if (environment.installationFolder.empty() || environment.dataFolder.empty())
        return false;
    const std::string logPath = environment.dataFolder + "/netcfg.log";
    // A log left by an earlier run would pass for today's network.
    (void)std::remove(logPath.c_str());
    (void)environment.processes.RunHidden(environment.installationFolder + "/netcfg.sh", {}, environment.dataFolder,
                                          environment.scriptLimit);
    // The log is opened only after the script returns, so a missing log means the script wrote
    // none within its limit.
    std::ifstream log(logPath, std::ios::binary);
    if (!log) {
        TPN_LOG(TPN_ERROR, "Error opening file netcfg.log in %s", environment.dataFolder.c_str());
        return false;
    }
    // Whole blocks are collected first: a character may span two blocks.
    std::string bytes;
    char block[kLogBlock];
    // The last partial block fails the read but still leaves gcount above zero, so it is appended;
    // the next read gives zero and ends the loop. A 5000-byte log, for example, is read as 4096
    // and then 904 bytes.
    while (log.read(block, sizeof block) || log.gcount() > 0)
        bytes.append(block, size_t(log.gcount()));
    text += Utf8ToUtf16(bytes);
    return true;
}
