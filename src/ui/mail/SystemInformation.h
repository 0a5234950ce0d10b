// What the support request reports about the machine: the user, the
// computer, the operating system, the processors and the media player's
// version. A port, so that the information text can be checked against
// fixed values; the native one asks the running system.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct OsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    unsigned platform = 0;
    std::u16string servicePack; // extra version text, may be empty
};

// Architecture numbers as the support desk reads them.
inline constexpr unsigned kArchitectureIntel = 0;
inline constexpr unsigned kArchitectureIa64 = 6;
inline constexpr unsigned kArchitectureAmd64 = 9;
inline constexpr unsigned kArchitectureArm64 = 12;

// Processor feature numbers, in the order the text lists them.
inline constexpr int kFeature3DNow = 7;
inline constexpr int kFeatureMmx = 3;
inline constexpr int kFeatureSse = 6;
inline constexpr int kFeatureSse2 = 10;

struct ProcessorInfo {
    unsigned count = 0;
    unsigned architecture = 0;
    unsigned level = 0;    // the processor family
    unsigned revision = 0; // model in the high byte, stepping in the low byte
};

class SystemInformation {
public:
    virtual ~SystemInformation() = default;
    // False when the name cannot be read; name then holds what was found.
    virtual bool UserName(std::u16string& name) = 0;
    virtual bool IsAdministrator() = 0;
    // The short (at most 15 characters, upper-case) computer name.
    virtual bool ComputerName(std::u16string& name) = 0;
    virtual bool Version(OsVersion& version) = 0;
    virtual ProcessorInfo Processors() = 0;
    virtual bool HasProcessorFeature(int feature) = 0;
    // The four parts of the media player's file version; false when no
    // player is installed or its version cannot be read.
    virtual bool ITunesVersion(std::array<uint16_t, 4>& version) = 0;
};

// The running Linux system: uname, sysconf, cpuid, the user database.
class NativeSystemInformation final : public SystemInformation {
public:
    bool UserName(std::u16string& name) override;
    bool IsAdministrator() override;
    bool ComputerName(std::u16string& name) override;
    bool Version(OsVersion& version) override;
    ProcessorInfo Processors() override;
    bool HasProcessorFeature(int feature) override;
    bool ITunesVersion(std::array<uint16_t, 4>& version) override;
};
