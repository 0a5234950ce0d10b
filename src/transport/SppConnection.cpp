/*
 * Keeps the wall-clock second of the latest API call, set at construction, under a mutex so any
 * thread may read it.
 */
#include "transport/SppConnection.h"

#include <ctime>

SppConnection::SppConnection() : _lastActivityTime(std::time(nullptr)) {}

int64_t SppConnection::GetLastActivityTime() {
    std::lock_guard<std::mutex> lock(_activityMutex);
    return _lastActivityTime;
}

void SppConnection::UpdateActivityTime() {
    std::lock_guard<std::mutex> lock(_activityMutex);
    _lastActivityTime = std::time(nullptr);
}
