/*
 * Reads the UTF-16LE bytes into 16-bit units, then converts them strictly into the caller's buffer
 * as NUL-terminated UTF-8. Argument and conversion errors are logged and leave an empty text where
 * there is room for one.
 */
#include "library/WideToUtf8.h"

#include <vector>

#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"
#include "library/ByteFields.h"

bool convert_wide_to_utf8(const unsigned char* source, int byteCount, char* target, int capacity) {
    if (!source || !target || byteCount <= 0 || byteCount % 2 != 0 || capacity <= 0) {
        TPN_LOG(TPN_ERROR, "Invalid argument(s) passed to convert_wide_to_utf8, s_len = %d, d_len = %d", byteCount,
                capacity);
        if (target && capacity > 0)
            target[0] = '\0';
        return false;
    }
    // byteCount is positive and even by this point, so 6 bytes give 3 units. Reading little-endian
    // keeps the result the same on any host byte order.
    std::vector<char16_t> units(static_cast<size_t>(byteCount) / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(readLittleEndian16(source + 2 * i));
    const char16_t* from = units.data();
    auto* to = reinterpret_cast<unsigned char*>(target);
    // One byte stays free for the terminating NUL.
    const TpnConversionResult result = utf16ToUtf8(&from, units.data() + units.size(), &to,
                                                   reinterpret_cast<unsigned char*>(target) + capacity - 1,
                                                   kStrictConversion);
    // Running out of room lands here too. For example, capacity 4 leaves 3 bytes, too few for two
    // 2-byte characters.
    if (result != kConversionOk) {
        TPN_LOG(TPN_ERROR, "An encoding error type:%d was detected in the string <%s>.", static_cast<int>(result),
                utf16ToUtf8Replacing(units.data(), units.size()).c_str());
        target[0] = '\0';
        return false;
    }
    *to = '\0';
    return true;
}
