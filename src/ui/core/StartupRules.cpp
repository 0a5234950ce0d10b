/*
 * Turns the command line into a start-up decision and checks the discovery service through the
 * DiscoveryService port, so the windows only act on the results. DecideStartup checks, in order,
 * the argument count, the restart switch, the update address and the resource library.
 * CheckDiscoveryService checks presence, then version, then running state, and ParseImagePath
 * takes the executable's path out of the service's ImagePath value.
 */
#include "ui/core/StartupRules.h"

#include "foundation/TpnLog.h"
#include "foundation/TpnString.h"

namespace {

// The update address buffer's size, its terminating zero included.
constexpr size_t kUpdateUrlCapacity = 261;

// Used only for the log lines, which take UTF-8.
std::string Utf8(const std::u16string& text) { return TpnUtf8String(TpnUtf16String(text)).ToStdString(); }

// lowerCase must already be lower case, because only A to Z in text are folded; for example
// "-ReStart" matches u"-restart".
bool EqualsIgnoringAsciiCase(const std::u16string& text, const std::u16string& lowerCase) {
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        if (unit != lowerCase[i])
            return false;
    }
    return true;
}

constexpr uint32_t kErrorIcon = 0x10;

StartupDecision Exit(std::u16string message, std::u16string caption, int exitCode, uint32_t boxIcon = 0) {
    StartupDecision decision;
    decision.boxIcon = boxIcon;
    decision.action = StartupDecision::Action::Exit;
    decision.message = std::move(message);
    decision.caption = std::move(caption);
    decision.exitCode = exitCode;
    return decision;
}

// The message lists every entry of the command line, including the program's path, each followed
// by a space.
StartupDecision InvalidArguments(const std::vector<std::u16string>& commandLine) {
    std::u16string text = u"Invalid arguments on the command line:\n";
    for (const std::u16string& argument : commandLine)
        text += argument + u" ";
    return Exit(text, u"DevezuzaUpdater: Fatal Error", -1);
}

} // namespace

StartupDecision DecideStartup(const std::vector<std::u16string>& commandLine, bool resourcesLoaded,
                              const std::u16string& standardHost) {
    StartupDecision decision;
    // The program's path is not counted, and an empty vector counts as no arguments.
    const size_t arguments = commandLine.empty() ? 0 : commandLine.size() - 1;
    if (arguments > 1)
        return InvalidArguments(commandLine);
    // The restart switch returns before the update address is built and before the resource check.
    if (arguments == 1 && EqualsIgnoringAsciiCase(commandLine[1], u"-restart")) {
        decision.action = StartupDecision::Action::Restart;
        return decision;
    }
    const std::u16string& host = arguments == 1 ? commandLine[1] : standardHost;
    decision.updateUrl = u"http://" + host + u"/updates/win/version.txt";
    // A host that does not fit the address is no host the program can use.
    if (decision.updateUrl.size() >= kUpdateUrlCapacity)
        return InvalidArguments(commandLine);
    if (arguments == 1)
        TPN_LOG(TPN_WARNING, "Checking for updates at non-standard location <%s>", Utf8(decision.updateUrl).c_str());
    else
        TPN_LOG(TPN_INFO, "Checking for updates from standard location <%s>", Utf8(decision.updateUrl).c_str());
    if (!resourcesLoaded)
        return Exit(u"Could not load resource DLL. Exiting...", u"Vizirivo Zivav - Fatal Error", -1, kErrorIcon);
    return decision;
}

bool IsDiscoveryServiceTooOld(const ServiceVersion& version) {
    return version.major <= 1 && version.minor <= 0 && version.build <= 4 && version.revision <= 9;
}

DiscoveryCheck CheckDiscoveryService(DiscoveryService& service) {
    int state = 0;
    ServiceVersion version;
    // A failed query, an unreadable version or state 0 all count as a missing service.
    if (!service.QueryState(state) || !service.GetVersion(version) || state == 0) {
        TPN_LOG(TPN_ERROR, "Apple Bonjour Service is not found or installed.");
        return DiscoveryCheck::Missing;
    }
    // The version is checked before the state, so a too-old service that is stopped is never
    // started.
    if (IsDiscoveryServiceTooOld(version)) {
        TPN_LOG(TPN_ERROR, "Apple Bonjour Service is too old %d.%d.%d.%d", version.major, version.minor,
                version.build, version.revision);
        return DiscoveryCheck::TooOld;
    }
    // State 2, or any value other than 1, counts as running and needs no start.
    if (state != 1)
        return DiscoveryCheck::Running;
    (void)service.Start();
    // The result of Start is not checked.
    return DiscoveryCheck::StartedOrTried;
}

bool ParseImagePath(const std::u16string& imagePath, std::u16string& executable) {
    if (imagePath.empty()) {
        TPN_LOG(TPN_ERROR, "Cannot retrieve Bonjour Service path");
        return false;
    }
    // Leading quotes are skipped, and the path must end at a closing quote, so an unquoted value
    // fails. For "\"C:\\svc\\a.exe\" -k" the result is C:\svc\a.exe.
    const size_t start = imagePath.find_first_not_of(u'"');
    if (start == std::u16string::npos) {
        TPN_LOG(TPN_ERROR, "Bonjour Service path is empty");
        return false;
    }
    const size_t end = imagePath.find(u'"', start);
    if (end == std::u16string::npos) {
        TPN_LOG(TPN_ERROR, "Error parsing Bonjour Service path");
        return false;
    }
    executable = imagePath.substr(start, end - start);
    return true;
}
