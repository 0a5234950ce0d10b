/*
 * Serves one buddy from the browsing side. Thread 0 registers through the PeerProcessor loop with
 * CONNECT, and when an RDV arrives it decodes the session key, connects, and serves requests
 * itself until that connection ends. The other threads wait for a live connection and then serve
 * the same request queue on streams of their own. Requests go into a mutex-guarded queue whose
 * limit depends on whether a connection is up. Each one is encrypted with the session key and sent
 * as one sized buffer; the answer is either a file answer, whose body is read from the stream into
 * the content cache, or a file-set delta for the client cache. The connection is a
 * reference-counted pointer shared by all threads. A file request that fails is reported to the
 * content cache as an error answer.
 */
#include "sharing/ClientProcessor.h"

#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "engine/ClientContentCache.h"
#include "engine/ClientEventSink.h"
#include "engine/WallClock.h"
#include "foundation/TpnLog.h"
#include "messages/TpnXml.h"
#include "messages/XmlCommandBuilders.h"
#include "rendezvous/PeerRendezVous.h"
#include "sharing/PeerIdentity.h"
#include "sharing/SessionKeyText.h"
#include "transport/SppInputStream.h"
#include "transport/SppUtils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Length in bytes of the session key decoded from the rendezvous and used for every request on the
// connection.
constexpr int kKeySize = 32;
// Results of one exchange besides 0 (success). Both kFailedStep and kBrokenExchange close the
// current stream in connectionProcessingLoop, which then opens a new one while the connection
// lasts.
constexpr int kFailedStep = 10;
constexpr int kBrokenExchange = 20;
// The longest part of an unexpected answer that goes to the log.
constexpr size_t kLoggedAnswerBytes = 1024;

int receiveTimeoutMs()
{
    // Without a configuration the time-out is 15000 ms. The configured unsigned value is capped at
    // 0x7fffffff so that the cast to int stays positive.
    unsigned int configured = TheConfig != nullptr ? TheConfig->XmlDefaults().ClientConfig.SppReceiveTimeout : 15000;
    return static_cast<int>(std::min<unsigned int>(configured, 0x7fffffff));
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Bytes for the log: at most kLoggedAnswerBytes, unprintable ones as '.'.
std::string printable(const unsigned char* bytes, int length)
{
    // Copies at most kLoggedAnswerBytes; a 3000-byte answer, for example, logs its first 1024
    // bytes.
    std::string text(reinterpret_cast<const char*>(bytes),
                     std::min(static_cast<size_t>(length), kLoggedAnswerBytes));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7f)
            c = '.';
    return text;
}

} // namespace

// The base gets the thread count and false for the role, so this processor always browses. The
// last request time starts at construction, so GetLastActivityTime has a value before any request.
ClientProcessor::ClientProcessor(const Peer& buddy, ClientCache& cache, const WallClock& clock)
    : PeerProcessor(ThreadCount(), false, buddy), _cache(cache), _clock(clock), _buddy(buddy),
      _lastRequestTime(clock.Now())
{
    TPN_LOG(TPN_INFO, "Client-Peer processor created for peer-server  <%s - %s>", _buddy.screenName.c_str(),
            _buddy.location.c_str());
}

ClientProcessor::~ClientProcessor()
{
    // The queue is swapped out under the lock and dropped outside it, so the content cache is
    // never called with the queue mutex held.
    std::deque<std::unique_ptr<TpnXml>> left;
    {
        ScopedMutexLock lock(_queueMutex);
        left.swap(_queue);
    }
    for (const std::unique_ptr<TpnXml>& request : left)
        dropRequest(*request);
    TPN_LOG(TPN_INFO, "Client-Peer processor deleted for peer-server <%s - %s>", _buddy.screenName.c_str(),
            _buddy.location.c_str());
}

int ClientProcessor::ThreadCount()
{
    int configured = TheConfig != nullptr ? TheConfig->XmlDefaults().InternalConfig.ClientStreamCount : 3;
    // At least two threads: thread 0 for registration and the first connection, the rest for extra
    // streams. A configured 0 or 1 gives 2, a configured 5 gives 5, and a missing configuration
    // gives 3.
    return configured > 1 ? configured : 2;
}

void ClientProcessor::touch()
{
    ScopedMutexLock lock(_activityMutex);
    _lastRequestTime = _clock.Now();
}

bool ClientProcessor::queue(std::unique_ptr<TpnXml> request)
{
    // No request is taken before Initialize or after a shutdown request; false tells the caller
    // the request was not queued.
    if (!IsInitialized() || MustShutdown())
        return false;
    // The limit depends on whether a connection is up at this moment. At the limit the request is
    // refused with false and nothing is queued.
    const size_t limit = isConnected() ? kConnectedQueueLimit : kDisconnectedQueueLimit;
    {
        ScopedMutexLock lock(_queueMutex);
        if (_queue.size() >= limit)
            return false;
    }
    // A queued request counts as activity for GetLastActivityTime.
    touch();
    ScopedMutexLock lock(_queueMutex);
    _queue.push_back(std::move(request));
    return true;
}

bool ClientProcessor::RequestFile(const XRequestFile& request)
{
    if (!IsInitialized() || MustShutdown())
        return false;
    TPN_LOG(TPN_INFO,
            "ClientProcessor::RequestFile() queuing request id %d for fileid %d (type %d) [at offset %ds / %dB] for peer-server <%s - %s>",
            static_cast<int>(request.requestId), static_cast<int>(request.fileId), static_cast<int>(request.requestType),
            static_cast<int>(request.offsetInSeconds), static_cast<int>(request.offsetInBytes),
            _buddy.screenName.c_str(), _buddy.location.c_str());
    return queue(std::make_unique<XRequestFile>(request));
}

bool ClientProcessor::RequestFileWithProfile(const XRequestFileWithProfile& request)
{
    if (!IsInitialized() || MustShutdown())
        return false;
    TPN_LOG(TPN_INFO,
            "ClientProcessor::RequestFileWithProfile() queuing request id %d for fileid %d [at offset %ds / %dB] for peer-server <%s - %s>",
            static_cast<int>(request.requestId), static_cast<int>(request.fileId),
            static_cast<int>(request.offsetInSeconds), static_cast<int>(request.offsetInBytes),
            _buddy.screenName.c_str(), _buddy.location.c_str());
    return queue(std::make_unique<XRequestFileWithProfile>(request));
}

bool ClientProcessor::RequestFileDatabaseUpdate(unsigned int fromRevision)
{
    if (!IsInitialized() || MustShutdown())
        return false;
    TPN_LOG(TPN_INFO, "ClientProcessor::RequestFileDatabaseUpdate() queuing from revision %d for peer-server  <%s - %s>",
            static_cast<int>(fromRevision), _buddy.screenName.c_str(), _buddy.location.c_str());
    return queue(std::make_unique<XRequestDatabase>(fromRevision));
}

// Returns the oldest request first. An empty queue gives null, which the stream loop answers with
// a 100 ms sleep.
std::unique_ptr<TpnXml> ClientProcessor::dequeue()
{
    ScopedMutexLock lock(_queueMutex);
    if (_queue.empty())
        return nullptr;
    std::unique_ptr<TpnXml> next = std::move(_queue.front());
    _queue.pop_front();
    return next;
}

int64_t ClientProcessor::GetLastActivityTime()
{
    int64_t last;
    {
        ScopedMutexLock lock(_activityMutex);
        last = _lastRequestTime;
    }
    // A live connection's own activity time may be later than the last request; a closed
    // connection is not consulted.
    ReferenceCountedPointer<SppConnection>::Reference connection(_connection);
    if (connection.Get() != nullptr && !connection->IsClosed())
        last = std::max(last, connection->GetLastActivityTime());
    return last;
}

bool ClientProcessor::isConnected()
{
    // While shutting down this always reports no connection, so the secondary threads stop waiting
    // for one.
    if (MustShutdown())
        return false;
    ReferenceCountedPointer<SppConnection>::Reference connection(_connection);
    return connection.Get() != nullptr && !connection->IsClosed();
}

bool ClientProcessor::Initialize()
{
    if (IsInitialized())
        return true;
    TPN_LOG(TPN_INFO, "ClientProcessor::Initialize() starts for peer-server  <%s - %s>", _buddy.screenName.c_str(),
            _buddy.location.c_str());
    return PeerProcessor::Initialize();
}

void ClientProcessor::Shutdown()
{
    // The shutdown flag is set first so every loop sees it; the connection is then closed, so
    // threads using it leave at their next IsClosed check.
    Processor::Shutdown();
    ReferenceCountedPointer<SppConnection>::Reference connection(_connection);
    if (connection.Get() != nullptr)
        (void)connection->CloseConnection(true);
}

bool ClientProcessor::Process(int threadIndex)
{
    TPN_ASSERT(IsInitialized());
    // Thread 0 runs the registration loop, which comes back through ProcessRendezVousResponse to
    // serve the first stream; every other thread only serves streams.
    if (threadIndex == 0)
        return PeerProcessor::Process(threadIndex);
    while (!MustShutdown()) {
        // Secondary threads poll every 500 ms until thread 0 has published a live connection.
        if (!isConnected()) {
            sleepMs(500);
            continue;
        }
        connectionProcessingLoop(threadIndex);
        TPN_LOG(TPN_INFO, "ClientProcessor::Process(peer-server <%s - %s>): secondary thread processing loop exited",
                _buddy.screenName.c_str(), _buddy.location.c_str());
    }
    return true;
}

void ClientProcessor::BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort,
                                             unsigned int timeout)
{
    TPN_ASSERT(!IsMyRoleServer());
    XmlBuffer buffer;
    // CONNECT names this peer and the buddy, carries the account password and the local address,
    // and sends the ports exactly as the caller bound them.
    BuildXmlCommandConnect(BuddyNames(), ArpAddressText().c_str(), buffer, OwnPeer(), _buddy,
                           AccountPassword().c_str(), TheConfig->GetLocalAddress(), tcpPort, udpPort,
                           static_cast<unsigned int>(TheConfig->GetNatCategory()),
                           static_cast<unsigned int>(GetConnectionId()), timeout, kPeerBuildNumber);
    // All buffer.size bytes go into the text; the serialized buffer is freed on return.
    std::unique_ptr<unsigned char[]> owned(buffer.data);
    text.assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

bool ClientProcessor::GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort)
{
    uint32_t ip = 0;
    uint16_t tcp = 0;
    uint16_t udp = 0;
    // The cached address for this buddy is used only when the address and both ports are non-zero.
    // Otherwise the configured server is used, so the method never reports failure.
    if (_cache.GetConnectionServerAddress(_buddy, ip, tcp, udp) && ip != 0 && tcp != 0 && udp != 0) {
        address = ip;
        tcpPort = tcp;
        udpPort = udp;
        return true;
    }
    ConfiguredConnectionServer(address, tcpPort, udpPort);
    return true;
}

void ClientProcessor::ProcessRendezVousResponse(PeerRendezVous* rendezVous)
{
    // The rendezvous is owned from here, so each early return frees it together with its socket
    // and TLS session.
    std::unique_ptr<PeerRendezVous> owned(rendezVous);
    TPN_ASSERT(!rendezVous->IsMyRoleServer());
    TPN_ASSERT(!IsMyRoleServer());
    // An RDV whose connection id differs from this processor's is ignored.
    if (rendezVous->GetConnectionId() != GetConnectionId()) {
        TPN_LOG(TPN_ERROR, "ClientProcessor::ProcessRendezVousResponse(): Unexpected RdV message with connectionId mismatch");
        return;
    }
    unsigned char key[kKeySize];
    // The key arrives as hex text. Anything that does not decode to exactly kKeySize bytes ends
    // the attempt before any connection is made.
    if (hexToSessionKey(rendezVous->GetSessionKey().c_str(), key) != kKeySize) {
        TPN_LOG(TPN_ERROR, "ClientProcessor::ProcessRendezVousResponse(): FAILED TO DECODE SESSION KEY");
        return;
    }
    SppConnection* made = nullptr;
    int result = rendezVous->ConnectToPeer(&made);
    // Owned even when ConnectToPeer fails, because the caller owns the object in both cases; it is
    // freed on that early return.
    std::unique_ptr<SppConnection> connection(made);
    if (result != 0) {
        TPN_LOG(TPN_ERROR, "ClientProcessor::ProcessRendezVousResponse(): rdv failed with error %d", result);
        return;
    }
    // The connection runs on this registration thread, so registration resumes only after it ends.
    runConnection(std::move(connection), key);
}

// Stores the key, publishes the connection, serves streams until the loop ends, then closes the
// connection. It logs whether it returned for shutdown or for a new registration.
void ClientProcessor::runConnection(std::unique_ptr<SppConnection> connection, const unsigned char* key)
{
    TPN_LOG(TPN_INFO,
            "ClientProcessor::ProcessRendezVousResponse(): (peer-server <%s - %s>): ******** RdV established ***************",
            _buddy.screenName.c_str(), _buddy.location.c_str());
    // Stored for every thread: each one copies it when it opens a stream.
    std::memcpy(_sessionKey, key, kKeySize);
    // Publishing the connection lets the secondary threads leave their 500 ms wait.
    _connection.Set(connection.release());
    connectionProcessingLoop(0);
    TPN_LOG(TPN_INFO, "ClientProcessor::Process(peer-server <%s - %s>): primary thread processing loop exited",
            _buddy.screenName.c_str(), _buddy.location.c_str());
    {
        ReferenceCountedPointer<SppConnection>::Reference current(_connection);
        // Closed whatever ended the loop, so the other threads see IsClosed, leave their streams
        // and go back to waiting.
        if (current.Get() != nullptr)
            (void)current->CloseConnection(true);
        TPN_LOG(TPN_INFO, "ClientProcessor::Process(peer-server <%s - %s>): primary thread processing loop closed",
                _buddy.screenName.c_str(), _buddy.location.c_str());
    }
    if (MustShutdown())
        TPN_LOG(TPN_INFO, "ClientProcessor::ProcessRendezVousResponse(peer-server <%s - %s>): returns for shutdown",
                _buddy.screenName.c_str(), _buddy.location.c_str());
    else
        TPN_LOG(TPN_ERROR,
                "ClientProcessor:: ProcessRendezVousResponse(peer-server <%s - %s>): returned for connection renewal",
                _buddy.screenName.c_str(), _buddy.location.c_str());
}

void ClientProcessor::connectionProcessingLoop(int threadIndex)
{
    char prefix[512];
    std::snprintf(prefix, sizeof prefix, "PeerClient::connectionProcessingLoop(peer-server <%s - %s>): ",
                  _buddy.screenName.c_str(), _buddy.location.c_str());
    TPN_LOG(TPN_INFO, "%sstarting for thread %d", prefix, threadIndex);
    // Waits in 100 ms steps until the client cache is initialized, because answers are handed to
    // it.
    while (!_cache.IsInitialized() && !MustShutdown())
        sleepMs(100);
    ReferenceCountedPointer<SppConnection>::Reference connection(_connection);
    // The thread stays on the connection it saw here. A later connection is picked up only when
    // Process calls this loop again.
    if (connection.Get() == nullptr || connection->IsClosed()) {
        TPN_LOG(TPN_ERROR, "%sreturning for connection renewal - connection stale", prefix);
        return;
    }
    while (!MustShutdown()) {
        int streamId = -1;
        // Each pass opens a new stream on the same connection; a closed connection or a failed
        // open ends the loop.
        if (connection->IsClosed() || connection->OpenStream(&streamId) != 0)
            break;
        TPN_LOG(TPN_INFO, "%sopened new stream %d", prefix, streamId);
        TPN_LOG(TPN_INFO, "ClientProcessor::generateAndSendSessionKey: Using server provided key");
        unsigned char key[kKeySize];
        // Each stream uses its own copy of the key stored by runConnection.
        std::memcpy(key, _sessionKey, kKeySize);
        while (!MustShutdown()) {
            // A stream closed by either side ends the inner loop, and a new stream is then opened.
            if (connection->IsClosed() || !connection->IsStreamOpen(streamId))
                break;
            std::unique_ptr<TpnXml> request = dequeue();
            if (!request) {
                sleepMs(100);
                continue;
            }
            TPN_LOG(TPN_INFO, "%sdequeued request", prefix);
            // The request moves into the exchange, which drops it itself whenever it fails.
            int result = sendRequestAndProcessResponse(std::move(request), connection.Get(), streamId, key);
            if (result == kBrokenExchange || connection->IsClosed()) {
                TPN_LOG(TPN_WARNING, "%sreturning because of bad connection", prefix);
                break;
            }
            if (result == kFailedStep) {
                TPN_LOG(TPN_WARNING, "%sProcessing Stream Error=%d", prefix, result);
                break;
            }
        }
        TPN_LOG(TPN_ERROR, "%sclosing stream %d before stream or connection renewal", prefix, streamId);
        (void)connection->CloseStream(streamId, true);
        TPN_LOG(TPN_WARNING, "%srenewing stream", prefix);
    }
}

// Sends one request and handles its answer: 0 when handled, kFailedStep when a file body failed,
// and kBrokenExchange for every other failure.
int ClientProcessor::sendRequestAndProcessResponse(std::unique_ptr<TpnXml> request, SppConnection* connection,
                                                   int streamId, const unsigned char* key)
{
    static const char* const prefix = "ClientProcessor::sendRequestAndProcessResponse: ";
    TPN_ASSERT(request != nullptr);
    if (!request)
        return kBrokenExchange;
    const std::string& name = request->xml_message_name;
    XmlBuffer encrypted;
    // Only the three request kinds are sent. Any other message breaks the exchange without being
    // dropped.
    if (name == "XRequestFile" || name == "XRequestDatabase" || name == "XRequestFileWithProfile") {
        touch();
        // Sending and receiving both count as activity. A serialization failure drops the request,
        // so a file request gets an error answer in the content cache.
        if (!TpnXml::SerializeAndEncryptToBuffer(*request, key, encrypted)) {
            TPN_LOG(TPN_ERROR, "%s%s serialization failed", prefix, name.c_str());
            dropRequest(*request);
            return kBrokenExchange;
        }
        if (name == "XRequestFile")
            TPN_LOG(TPN_INFO, "%ssending XRequestFile for fileId %d", prefix,
                    static_cast<int>(static_cast<XRequestFile&>(*request).fileId));
        else if (name == "XRequestFileWithProfile")
            TPN_LOG(TPN_INFO, "%ssending XRequestFileWithProfile for fileId %d", prefix,
                    static_cast<int>(static_cast<XRequestFileWithProfile&>(*request).fileId));
    } else {
        TPN_ASSERT(false);
        TPN_LOG(TPN_ERROR, "%sunknown TpxnXml <%s>", prefix, name.c_str());
        return kBrokenExchange;
    }
    // The encrypted bytes are owned from here, so every later return frees them.
    std::unique_ptr<unsigned char[]> ownedRequest(encrypted.data);
    if (SppUtils::WriteSizedBuffer(connection, streamId, encrypted.data, encrypted.size) != 0) {
        TPN_LOG(TPN_ERROR, "%sfailed to send request message", prefix);
        dropRequest(*request);
        return kBrokenExchange;
    }
    TPN_LOG(TPN_INFO, "%swaiting on received sized buffer...", prefix);
    unsigned char* bytes = nullptr;
    int length = 0;
    // Waits up to the configured receive time-out for one sized answer. A failed read or an empty
    // answer drops the request, and the stream is renewed.
    int read = SppUtils::AllocAndReadSizedBuffer(connection, streamId, &bytes, &length, receiveTimeoutMs());
    std::unique_ptr<unsigned char[]> answer(bytes);
    if (read != 0 || length == 0) {
        TPN_LOG(TPN_WARNING, "%sFAILED TO READ MORE DATA. Will rewew socket", prefix);
        dropRequest(*request);
        return kBrokenExchange;
    }
    answer[static_cast<size_t>(length)] = 0;
    TPN_LOG(TPN_INFO, "%s... received of size=%d", prefix, length);
    // An answer that arrives during shutdown or after the connection closed is not processed; the
    // request is dropped.
    if (MustShutdown() || connection->IsClosed()) {
        dropRequest(*request);
        return kBrokenExchange;
    }

    XResponseFile* file = nullptr;
    XFileSetDelta* delta = nullptr;
    // The answer is tried first as an XResponseFile, then as an XFileSetDelta, both with the same
    // key; the first parse that succeeds decides.
    if (TpnXml::DecryptAndParseFromBuffer(answer.get(), static_cast<uint32_t>(length), key, &file)) {
        std::unique_ptr<XResponseFile> response(file);
        touch();
        TPN_LOG(TPN_INFO, "%sreceiving XResponseFile for fileId %d from peer-server <%s - %s>", prefix,
                static_cast<int>(response->fileId), _buddy.screenName.c_str(), _buddy.location.c_str());
        // A file answer gives 0 when handled and kFailedStep when its body could not be received,
        // which renews the stream.
        return processXResponseFile(connection, streamId, key, *response) ? 0 : kFailedStep;
    }
    if (TpnXml::DecryptAndParseFromBuffer(answer.get(), static_cast<uint32_t>(length), key, &delta)) {
        touch();
        TPN_LOG(TPN_INFO, "%sreceiving XFileSetDelta from peer-server  <%s - %s>", prefix, _buddy.screenName.c_str(),
                _buddy.location.c_str());
        // The delta pointer passes to the client cache for this buddy.
        _cache.ReceiveXFileSetDelta(std::unique_ptr<XFileSetDelta>(delta), _buddy);
        return 0;
    }
    // Anything else is logged in readable form and the request is dropped.
    TPN_LOG(TPN_ERROR, "%sUNEXPECTED MESSAGE <%s> from peer <%s - %s>", prefix, printable(answer.get(), length).c_str(),
            _buddy.screenName.c_str(), _buddy.location.c_str());
    dropRequest(*request);
    return kBrokenExchange;
}

// Passes an error answer on as is, or streams an OK answer's body into the content cache. It
// returns false only when the content cache is missing or the body failed.
bool ClientProcessor::processXResponseFile(SppConnection* connection, int streamId, const unsigned char* key,
                                           const XResponseFile& response)
{
    static const char* const prefix = "ClientProcessor::processXResponseFile: ";
    // Without a ClientContentCache the answer cannot be stored, and false renews the stream.
    auto* content = dynamic_cast<ClientContentCache*>(_cache.GetClientContentCache());
    TPN_ASSERT(content != nullptr);
    if (content == nullptr)
        return false;
    // An error answer is passed to the content cache and counts as handled, so the stream goes on
    // with the next request.
    if (response.error != XRESPONSE_FILE_ERROR_OK) {
        TPN_LOG(TPN_ERROR,
                "%sreceiving XResponseFile with ERROR %d (requestId=%d, fileId=%d, xcoded=%c, offset=%ds/%dB, length=%d, eof=%d)",
                prefix, static_cast<int>(response.error), static_cast<int>(response.requestId),
                static_cast<int>(response.fileId), response.transcoded ? 'Y' : 'N',
                static_cast<int>(response.offsetInSeconds), static_cast<int>(response.offsetInBytes),
                static_cast<int>(response.length), response.isEof ? 1 : 0);
        content->ReceiveXResponseError(response);
        return true;
    }
    TPN_LOG(TPN_INFO,
            "%sreceiving OK XResponseFile (requestId=%d, fileId=%d, xcoded=%c, offset=%ds/%dB, length=%d, eof=%d)", prefix,
            static_cast<int>(response.requestId), static_cast<int>(response.fileId), response.transcoded ? 'Y' : 'N',
            static_cast<int>(response.offsetInSeconds), static_cast<int>(response.offsetInBytes),
            static_cast<int>(response.length), response.isEof ? 1 : 0);
    const auto started = std::chrono::steady_clock::now();
    touch();
    ClientEventSink::AddToCounter(ClientEventSink::kReceivedFileAnswers, 1);
    ScopedEventCounter receiving(ClientEventSink::kReceivedFileAnswers);
    SppInputStream stream(connection, streamId, key, receiveTimeoutMs());
    // Transcoded answers take the music path, and all others the raw-file path, both reading from
    // the same stream.
    bool accepted = response.transcoded ? content->ReceiveXResponseMusicFile(_buddy, response, stream)
                                        : content->ReceiveXResponseRawFile(_buddy, response, stream);
    // Success needs both the cache to accept the body and the stream's last result to be 0; either
    // failure returns false.
    if (accepted && stream.GetLastResult() == 0) {
        touch();
        // For example 2,097,152 bytes in 4 seconds log 2048 / 4 = 512 KByte/sec; a zero duration
        // logs 0.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        TPN_LOG(TPN_INFO,
                "ClientProcessor::processXResponseFile:  received file of %d bytes in %f seconds - Speed = %f KByte/sec",
                static_cast<int>(response.length), seconds,
                seconds > 0 ? static_cast<double>(response.length) / 1024.0 / seconds : 0.0);
        return true;
    }
    TPN_LOG(TPN_ERROR, "%sXResponseFile processing FAILED (last error %d). Will renew socket or stream", prefix,
            stream.GetLastResult());
    return false;
}

// Tells the content cache that a file request will get no answer, with the request's ids and
// XRESPONSE_FILE_ERROR_UNKNOWN.
void ClientProcessor::dropRequest(const TpnXml& request)
{
    unsigned int requestId = 0;
    unsigned int fileId = 0;
    if (request.xml_message_name == "XRequestFile") {
        requestId = static_cast<const XRequestFile&>(request).requestId;
        fileId = static_cast<const XRequestFile&>(request).fileId;
    } else if (request.xml_message_name == "XRequestFileWithProfile") {
        requestId = static_cast<const XRequestFileWithProfile&>(request).requestId;
        fileId = static_cast<const XRequestFileWithProfile&>(request).fileId;
    } else {
        // The client cache asks for a delta again at its next pass.
        return;
    }
    auto* content = dynamic_cast<ClientContentCache*>(_cache.GetClientContentCache());
    // Without a ClientContentCache the failure is not reported anywhere.
    if (content == nullptr)
        return;
    XResponseFile failed;
    failed.requestId = requestId;
    failed.fileId = fileId;
    failed.error = XRESPONSE_FILE_ERROR_UNKNOWN;
    content->ReceiveXResponseError(failed);
}
