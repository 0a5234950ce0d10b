// libFuzzer target for archive reading: stored settings are files a user can
// edit or a crash can cut short. The first byte picks what the rest is read
// as; every refusal must be a framework exception, never a crash or a read
// past the end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cases/TestClasses.h"
#include "framework/CArray.h"
#include "framework/CList.h"
#include "framework/CMap.h"
#include "framework/CMemFile.h"
#include "framework/COleDateTime.h"
#include "framework/Exceptions.h"

namespace {

void ReadAs(CArchive& ar, uint8_t selector)
{
    switch (selector % 6) {
    case 0:
        // One top-level object: objects inside it are its own to free.
        delete ar.ReadObject(nullptr);
        break;
    case 1: {
        CMap<UINT, UINT, UINT, UINT> ids;
        ids.Serialize(ar);
        break;
    }
    case 2: {
        CArray<CString, const CString&> texts;
        texts.Serialize(ar);
        break;
    }
    case 3: {
        CList<int, int> numbers;
        numbers.Serialize(ar);
        break;
    }
    case 4: {
        UINT tag = 0;
        (void)ar.Peek(&tag, 4);
        CString text;
        COleDateTime date;
        ar >> text >> date;
        std::vector<BYTE> block(ar.ReadCount());
        if (!block.empty())
            (void)ar.Read(block.data(), static_cast<UINT>(block.size()));
        break;
    }
    default:
        while (true) {
            UINT schema = 0;
            DWORD tag = 0;
            (void)ar.ReadClass(nullptr, &schema, &tag);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<BYTE> bytes(data + 1, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load, 128);
    try {
        ReadAs(ar, data[0]);
    } catch (CException* e) {
        e->Delete();
    }
    return 0;
}
