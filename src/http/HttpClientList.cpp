// The client list of HttpCore: the operations every thread may call, each
// under the list mutex.
#include "http/HttpCore.h"

#include "foundation/TpnLog.h"
#include "http/HttpCoreClient.h"

#include <unistd.h>

#include <algorithm>

// The caller must hold _clientsMutex. Returns the first client with that socket, or null when
// there is none.
HttpCoreClient* HttpCore::FindLocked(int socket)
{
    for (const std::unique_ptr<HttpCoreClient>& client : _clients) {
        if (client->socket == socket)
            return client.get();
    }
    return nullptr;
}

// index must be in range and the lock held. The socket is closed before the entry, and with it the
// client, is destroyed.
void HttpCore::RemoveLocked(size_t index)
{
    close(_clients[index]->socket);
    _clients.erase(_clients.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t HttpCore::PendingOutputLocked() const
{
    // Counts whole output strings, including any bytes before writeOffset that were already
    // written.
    size_t pending = 0;
    for (const std::unique_ptr<HttpCoreClient>& client : _clients)
        pending += client->output.size();
    return pending;
}

void HttpCore::QueueToClient(int socket, const void* bytes, size_t length)
{
    // Once stopping, queued bytes are dropped; this check takes no lock.
    if (_stopping)
        return;
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    HttpCoreClient* client = FindLocked(socket);
    if (client == nullptr) {
        TPN_LOG(TPN_WARNING, "unknown client id %d", socket);
        return;
    }
    // The progress clock restarts only when output goes from empty to non-empty, so bytes appended
    // behind waiting ones do not reset it.
    if (client->output.empty())
        client->lastProgressMs = Now();
    client->output.append(static_cast<const char*>(bytes), length);
}

void HttpCore::QueueToSubscribers(const void* bytes, size_t length)
{
    if (_stopping)
        return;
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    for (const std::unique_ptr<HttpCoreClient>& client : _clients) {
        if (!client->subscriber)
            continue;
        if (client->output.empty())
            client->lastProgressMs = Now();
        client->output.append(static_cast<const char*>(bytes), length);
    }
}

void HttpCore::SetSubscriber(int socket)
{
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    if (HttpCoreClient* client = FindLocked(socket))
        client->subscriber = true;
    else
        TPN_LOG(TPN_WARNING, "unknown client id %d", socket);
}

bool HttpCore::IsSubscriber(int socket)
{
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    HttpCoreClient* client = FindLocked(socket);
    return client != nullptr && client->subscriber;
}

void HttpCore::ClearSubscriber(int socket)
{
    // Unlike SetSubscriber, this ignores an unknown socket without a warning.
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    if (HttpCoreClient* client = FindLocked(socket))
        client->subscriber = false;
}

// Unlike RemoveClient, this leaves the socket open and only removes the entry from the list.
void HttpCore::DetachClient(int socket)
{
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    std::vector<std::unique_ptr<HttpCoreClient>>& clientList = _clients;
    auto c = std::find_if(clientList.begin(), clientList.end(),
                          [socket](const std::unique_ptr<HttpCoreClient>& client) { return client->socket == socket; });
    TPN_ASSERT(c != clientList.end());
    if (c != clientList.end())
        clientList.erase(c);
}

// Hands over the unwritten part and empties the queue. With 100 bytes queued and writeOffset 40,
// the last 60 bytes are appended to buffer, and the client's output is left empty at offset 0.
bool HttpCore::TakeClientOutput(int socket, std::string& buffer)
{
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    HttpCoreClient* client = FindLocked(socket);
    if (client == nullptr) {
        TPN_LOG(TPN_WARNING, "unknown client id %d", socket);
        return false;
    }
    buffer.append(client->output, client->writeOffset, std::string::npos);
    client->output.clear();
    client->writeOffset = 0;
    return true;
}

// Closes the socket and drops the client; an unknown socket is ignored without a warning.
void HttpCore::RemoveClient(int socket)
{
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    for (size_t i = 0; i < _clients.size(); ++i) {
        if (_clients[i]->socket == socket) {
            RemoveLocked(i);
            return;
        }
    }
}

// Only sets the flag; an unknown socket is ignored.
void HttpCore::SetClosing(int socket)
{
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    if (HttpCoreClient* client = FindLocked(socket))
        client->closing = true;
}
