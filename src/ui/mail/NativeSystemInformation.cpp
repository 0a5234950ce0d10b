/*
 * Answers the SystemInformation questions for a Unix machine. The user comes from the password
 * database, administrator rights from group membership, the name from the host name, the version
 * from the kernel release, and processor details from sysconf and, on x86, CPUID. Version reports
 * the NT platform number and puts the kernel's own text in servicePack. The processor fields use
 * the CPUID family, model and stepping.
 */
#include "ui/mail/SystemInformation.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "ui/mail/MailText.h"

namespace {

// The groups whose members may administer a Linux machine.
constexpr const char* kAdministratorGroups[] = {"sudo", "wheel", "admin"};

// The NT family's platform number: the program runs as an NT-family
// program, and the support desk reads the rest of the line that way.
constexpr unsigned kPlatformNt = 2;

// Names of the short computer name are cut after 15 characters.
constexpr size_t kShortComputerName = 15;

#if defined(__x86_64__) || defined(__i386__)
// Holds the decoded leaf-1 signature; when leaf 1 cannot be read, known stays false and every
// number stays 0.
struct CpuidSignature {
    unsigned family = 0;
    unsigned model = 0;
    unsigned stepping = 0;
    unsigned edx = 0; // feature bits of leaf 1
    bool known = false;
};

CpuidSignature ReadSignature()
{
    CpuidSignature signature;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return signature;
    signature.known = true;
    signature.stepping = eax & 0xF;
    // For family 6 or 15, the extended model becomes the high nibble of this base model, so base
    // 0xE with extended model 9 gives 0x9E.
    signature.model = (eax >> 4) & 0xF;
    signature.family = (eax >> 8) & 0xF;
    // The extended fields count only for the families that use them.
    if (signature.family == 6 || signature.family == 15)
        signature.model += ((eax >> 16) & 0xF) << 4;
    // Only family 15 adds the extended family byte.
    if (signature.family == 15)
        signature.family += (eax >> 20) & 0xFF;
    signature.edx = edx;
    return signature;
}
#endif

} // namespace

bool NativeSystemInformation::UserName(std::u16string& name)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The buffer holds the entry's strings. If the lookup fails, the USER variable is used; with
    // neither, the name is empty and the result is false.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        name = Utf8ToUtf16(found->pw_name);
        return true;
    }
    const char* user = std::getenv("USER");
    name = Utf8ToUtf16(user ? user : "");
    return user != nullptr;
}

bool NativeSystemInformation::IsAdministrator()
{
    if (::geteuid() == 0)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    // Slot 0 holds the effective group, which getgroups need not list.
    std::vector<gid_t> groups(size_t(count) + 1);
    groups[0] = ::getegid();
    const int got = ::getgroups(count, groups.data() + 1);
    if (got < 0)
        return false;
    groups.resize(size_t(got) + 1);
    for (gid_t id : groups) {
        std::vector<char> buffer(16384);
        group entry{};
        group* found = nullptr;
        if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            continue;
        // A process counts as an administrator if any of its groups is named sudo, wheel or admin;
        // only the name is compared.
        for (const char* administrators : kAdministratorGroups)
            if (std::strcmp(found->gr_name, administrators) == 0)
                return true;
    }
    return false;
}

bool NativeSystemInformation::ComputerName(std::u16string& name)
{
    char host[256] = {};
    // Passing one byte less than the buffer keeps a zero at the end, so host stays terminated even
    // when the name fills it.
    if (::gethostname(host, sizeof host - 1) != 0)
        return false;
    // Keeps only the part before the first dot, at most 15 characters, upper-cased; a host named
    // node1.lan gives NODE1.
    std::string shortName(host, ::strcspn(host, "."));
    shortName.resize(std::min(shortName.size(), kShortComputerName));
    for (char& c : shortName)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    name = Utf8ToUtf16(shortName);
    return true;
}

bool NativeSystemInformation::Version(OsVersion& version)
{
    utsname system{};
    if (::uname(&system) != 0)
        return false;
    unsigned numbers[3] = {};
    const char* cursor = system.release;
    // Parsing goes on only while a dot follows a number, and the number read before the stop is
    // kept, so "6.5.0-14-generic" gives 6, 5 and 0.
    for (unsigned& number : numbers) {
        char* end = nullptr;
        number = unsigned(std::strtoul(cursor, &end, 10));
        if (end == cursor || *end != '.') {
            break;
        }
        cursor = end + 1;
    }
    version.major = numbers[0];
    version.minor = numbers[1];
    version.build = numbers[2];
    version.platform = kPlatformNt;
    version.servicePack = Utf8ToUtf16(std::string(system.sysname) + " " + system.release + " " + system.version);
    return true;
}

ProcessorInfo NativeSystemInformation::Processors()
{
    ProcessorInfo info;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf can fail or return 0, and in that case one processor is reported.
    info.count = online > 0 ? unsigned(online) : 1;
#if defined(__x86_64__) || defined(__i386__)
#if defined(__x86_64__)
    info.architecture = kArchitectureAmd64;
#else
    info.architecture = kArchitectureIntel;
#endif
    const CpuidSignature signature = ReadSignature();
    info.level = signature.family;
    // The model goes in the high byte and the stepping in the low byte, so model 0x9E with
    // stepping 0xA gives 0x9E0A.
    info.revision = (signature.model & 0xFF) << 8 | (signature.stepping & 0xFF);
#elif defined(__aarch64__)
    info.architecture = kArchitectureArm64;
#else
    info.architecture = 0xFFFF;
#endif
    return info;
}

bool NativeSystemInformation::HasProcessorFeature(int feature)
{
#if defined(__x86_64__) || defined(__i386__)
    const CpuidSignature signature = ReadSignature();
    switch (feature) {
    // These are leaf 1 EDX bits: 23 is MMX, 25 is SSE and 26 is SSE2.
    case kFeatureMmx:
        return signature.edx & (1u << 23);
    case kFeatureSse:
        return signature.edx & (1u << 25);
    case kFeatureSse2:
        return signature.edx & (1u << 26);
    case kFeature3DNow: {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // __get_cpuid returns 0 when the extended leaf is beyond the processor's highest leaf,
        // which gives false.
        return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (edx & (1u << 31));
    }
    default:
        return false;
    }
#else
    (void)feature;
    return false;
#endif
}

bool NativeSystemInformation::ITunesVersion(std::array<uint16_t, 4>&)
{
    // The player is not installed on this platform.
    return false;
}
