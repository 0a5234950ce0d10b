// libFuzzer target for stored icon sets: they come from settings a user can
// edit or a crash can cut short. Every refusal must be an archive exception,
// never a crash, a read past the end or an allocation beyond the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/CMemFile.h"
#include "framework/Exceptions.h"
#include "toolkit/commands/IconArchive.h"
#include "toolkit/common/PropExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CWtpPropExchangeArchive exchange(ar);
    WtpStoredIconSets sets;
    try {
        WtpExchangeIconSets(&exchange, sets);
    } catch (CException* error) {
        error->Delete();
    }
    return 0;
}
