/*
 * Runs stat() on a UTF-16 path by converting it to UTF-8 first, and logs both a missing argument
 * and a failing call with its errno.
 */
#include "foundation/TpnPort.h"

#include <cerrno>
#include <string>

#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"

int filestat(struct stat* buffer, const char16_t* path)
{
    if (buffer == nullptr || path == nullptr) {
        TPN_PORT_LOG(TPN_ERROR, "Invalid arguments calling filestat");
        return -1;
    }
    const std::string nativePath = utf16ToUtf8Replacing(path, std::char_traits<char16_t>::length(path));
    if (stat(nativePath.c_str(), buffer) != 0) {
        TPN_PORT_LOG(TPN_ERROR, "errno %d calling stat() on file %s", errno, nativePath.c_str());
        return -1;
    }
    return 0;
}
