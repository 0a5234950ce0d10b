/*
 * Holds the native MailEnvironment and the process-wide pointer that CurrentMailEnvironment reads.
 * SetMailEnvironment replaces that pointer atomically, so a reader gets either the old environment
 * or the new one, never a torn pointer.
 */
#include "ui/mail/MailEnvironment.h"

#include <atomic>
#include <cstdint>
#include <random>

namespace {

class NativeMailEnvironment final : public MailEnvironment {
public:
    std::u16string NewGuid() override
    {
        std::random_device device;
        uint8_t bytes[16];
        for (uint8_t& byte : bytes)
            byte = uint8_t(device());
        // These set the version and variant bits; the other 122 bits stay random.
        bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
        bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
        static constexpr char16_t kHex[] = u"0123456789abcdef";
        std::u16string text;
        for (int i = 0; i < 16; ++i) {
            // Dashes go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping of 36
            // characters.
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text += u'-';
            text += kHex[bytes[i] >> 4];
            text += kHex[bytes[i] & 15];
        }
        return text;
    }

    std::time_t Now() override { return std::time(nullptr); }

    std::tm LocalTime(std::time_t when) override
    {
        std::tm local{};
        localtime_r(&when, &local);
        return local;
    }

    // tm_gmtoff counts seconds east of UTC, so an offset of 7200 gives 120.
    int UtcOffsetMinutes(std::time_t when) override { return int(LocalTime(when).tm_gmtoff / 60); }
};

NativeMailEnvironment gNative;
std::atomic<MailEnvironment*> gCurrent{&gNative};

} // namespace

MailEnvironment& CurrentMailEnvironment()
{
    return *gCurrent.load();
}

void SetMailEnvironment(MailEnvironment* environment)
{
    gCurrent.store(environment ? environment : &gNative);
}
