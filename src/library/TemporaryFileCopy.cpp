/*
 * The constructor copies the source to a sibling path with a fixed suffix, overwriting any file
 * already there, and logs a failed copy. The destructor unlinks the copy. IsCopied tells callers
 * whether any copy exists.
 */
#include "library/TemporaryFileCopy.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "foundation/TpnLog.h"

TemporaryFileCopy::TemporaryFileCopy(const TpnFilePath& source)
    : _path(source + TpnUtf16String(u".vizirivozivav.tmp"))
{
    std::error_code error;
    _copied = std::filesystem::copy_file(source.ToNative(), _path.ToNative(),
                                         std::filesystem::copy_options::overwrite_existing, error);
    if (!_copied)
        TPN_LOG(TPN_ERROR, "TemporaryFileCopy::TemporaryFileCopy(): error %d when doing temporary copy of %s",
                error.value(), source.ToNative().c_str());
}

TemporaryFileCopy::~TemporaryFileCopy()
{
    // Only a copy this object made is deleted, so a failed copy removes nothing.
    if (_copied && ::unlink(_path.ToNative().c_str()) != 0)
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::scanPlaylists(): error %d when deleting temporary file %s", errno,
                _path.ToNative().c_str());
}
