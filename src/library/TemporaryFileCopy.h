// A copy of a player's file, made beside it and read instead of it, so the
// player may rewrite its file while the import reads; deleted again when the
// copy object ends. A folder the peer cannot write to gives no copy.
#pragma once

#include "foundation/TpnFilePath.h"

class TemporaryFileCopy {
public:
    explicit TemporaryFileCopy(const TpnFilePath& source);
    ~TemporaryFileCopy();
    TemporaryFileCopy(const TemporaryFileCopy&) = delete;
    TemporaryFileCopy& operator=(const TemporaryFileCopy&) = delete;

    bool IsCopied() const { return _copied; }
    const TpnFilePath& Path() const { return _path; }

private:
    TpnFilePath _path;
    bool _copied = false;
};
