/*
 * Drives one run of the peer program from the demo process. The constructor picks free loopback
 * ports for the local API and DAAP, and builds the preference store and control client over the
 * home's config folder. SetUp runs the demo program in set-up mode with the home's environment,
 * and Start launches the peer program through the named network namespace. The query methods reach
 * its local API from inside that namespace, and Stop asks it to shut down through the API before
 * waiting. waitUntil and readWholeFile are helpers shared with other users.
 */
#include "DemoPeerProgram.h"

#include "LoopbackPorts.h"
#include "NetworkNamespace.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/FilePreferenceStore.h"

#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// SetUp succeeds only when Wait reports status 0 within this deadline.
constexpr auto kSetUpLimit = std::chrono::seconds(20);

std::string configFolder(const std::string& home)
{
    return home + "/.config/Vizirivo Zivav";
}

} // namespace

bool waitUntil(Clock::duration limit, const std::function<bool()>& condition)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero limit.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened streams nothing, giving an empty string.
    text << file.rdbuf();
    return text.str();
}

DemoPeerProgram::DemoPeerProgram(std::string role, std::string home, std::string networkNamespace)
    : _role(std::move(role)), _home(std::move(home)), _networkNamespace(std::move(networkNamespace)),
      _preferences(std::make_unique<FilePreferenceStore>(configFolder(_home)),
                   std::make_unique<FileKeyDataProtector>(configFolder(_home) + "/protection.key"))
{
    // Chosen before SetUp so they go into config.xml through demoSetUpCommand; the control client
    // needs the HTTP port when it is built.
    ports.http = freeLoopbackPort(SOCK_STREAM);
    ports.firstDaap = freeLoopbackPort(SOCK_STREAM);
    _control = std::make_unique<PeerControlClient>(_preferences, ports.http);
}

DemoPeerProgram::~DemoPeerProgram() = default;

std::string DemoPeerProgram::DataFolder() const
{
    return _home + "/.local/share/Vizirivo Zivav";
}

std::string DemoPeerProgram::Log() const
{
    return readWholeFile(DataFolder() + "/ZezuzodaRoro.log");
}

bool DemoPeerProgram::SetUp(const std::string& demoProgram, const std::string& caFile, const std::string& musicFolder)
{
    std::error_code ignored;
    std::filesystem::create_directories(_home, ignored);
    // The child gets this home's environment, so the folders it writes land inside _home.
    ChildProcess setUp(demoSetUpCommand(demoProgram, _role, caFile, ports, musicFolder), homeEnvironment(_home));
    return setUp.Started() && setUp.Wait(Clock::now() + kSetUpLimit) == 0;
}

bool DemoPeerProgram::Start(const std::string& peerProgram, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {peerProgram};
    command.insert(command.end(), arguments.begin(), arguments.end());
    _process = std::make_unique<ChildProcess>(commandInNetworkNamespace(_networkNamespace, command),
                                              homeEnvironment(_home), _home + "/console.txt");
    return _process->Started();
}

bool DemoPeerProgram::WaitForApi(Clock::duration limit)
{
    // Polling stops when the program exits or the API answers. The final Exited check turns an
    // exit into false, so true means the API answered while the program was still running.
    return _process && waitUntil(limit, [this] { return _process->Exited() || ApiAnswers(); }) &&
           !_process->Exited();
}

void DemoPeerProgram::InNamespace(const std::function<void()>& work)
{
    (void)inNetworkNamespace(_networkNamespace, work);
}

bool DemoPeerProgram::ApiAnswers()
{
    bool answered = false;
    // Any non-null buddy list counts as an answer, even one with no peers.
    InNamespace([&] { answered = _control->QueryPeerBuddies() != nullptr; });
    return answered;
}

std::vector<std::string> DemoPeerProgram::OnlineBuddies()
{
    std::vector<std::string> names;
    InNamespace([&] {
        std::unique_ptr<HttpXmlPeerList> list = _control->QueryPeerBuddies();
        // A null reply or a null peers list yields no names.
        for (size_t i = 0; list && list->peers && i < list->peers->size(); ++i)
            names.push_back((*list->peers)[i].screenName);
    });
    return names;
}

bool DemoPeerProgram::SendShutdown()
{
    bool sent = false;
    InNamespace([&] { sent = _control->SendShutdown(); });
    return sent;
}

int DemoPeerProgram::Stop(Clock::duration limit)
{
    if (!_process)
        return -1;
    // Shutdown goes only to a running process. Its result is ignored, because Wait decides the
    // outcome.
    if (!_process->Exited())
        (void)SendShutdown();
    return _process->Wait(Clock::now() + limit);
}
