// The library export: the list of files of the player's library, written for
// the peer, which indexes them. Format: UTF-8 without signature, CR LF line
// ends; "# <records> files", then one line per listed name in library order.
// Names that are empty, have no written form or exceed 1,044 bytes written
// are counted but not listed.
//
// The file is rewritten whole, only when forced or when the listing's digest
// differs from the last one written; a failed write keeps the previous file,
// digest and time, so the next tick tries again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugins/export/ListDigest.h"

namespace library_export {

// Seconds since 1970; a port so that tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual int64_t NowSeconds() const = 0;
};

class SystemClock : public Clock {
public:
    [[nodiscard]] int64_t NowSeconds() const override;
};

// Turns a name as the library gives it into the bytes written for it; false
// when the name has none (it is then counted and skipped).
class NameTranslator {
public:
    virtual ~NameTranslator() = default;
    // Called before the names of one export: what was learnt of the file
    // system for the previous one may be out of date.
    virtual void StartListing() {}
    [[nodiscard]] virtual bool Translate(const char16_t* name, size_t length, std::string& written) = 0;
};

// UTF-8 of the name as it is (an unpaired surrogate becomes U+FFFD).
class Utf8Names : public NameTranslator {
public:
    [[nodiscard]] bool Translate(const char16_t* name, size_t length, std::string& written) override;
};

// The library's result records as they lie in memory: each one starts with
// the pointer to its NUL-terminated UTF-16 file name (null for none).
struct NameList {
    const void* records = nullptr;
    size_t stride = sizeof(const char16_t*);
    size_t count = 0;

    [[nodiscard]] const char16_t* Name(size_t index) const
    {
        const char16_t* name;
        std::memcpy(&name, static_cast<const unsigned char*>(records) + index * stride, sizeof name);
        return name;
    }
};

class LibraryExporter {
public:
    static constexpr const char* kFileName = "VidirudoVodedOrududeRizere.txt";
    static constexpr size_t kMaximumWrittenName = 1044;
    static constexpr int64_t kMinimumInterval = 60;

    LibraryExporter(std::string path, const Clock& clock, NameTranslator& translator);

    // True when at least a minute passed since the last export written.
    [[nodiscard]] bool IsDue() const;
    // True when the file is up to date or was written.
    [[nodiscard]] bool Export(const NameList& names, bool force);

    [[nodiscard]] int64_t LastExportTime() const { return _lastExportTime; }

private:
    [[nodiscard]] bool write(const NameList& names);

    std::string _path;
    const Clock& _clock;
    NameTranslator& _translator;
    bool _written = false;
    ListDigest _lastDigest;
    int64_t _lastExportTime = 0;
};

}  // namespace library_export
