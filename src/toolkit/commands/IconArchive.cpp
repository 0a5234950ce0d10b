/*
 * Stores and loads the image manager's icon records, through a CArchive for bitmaps and a property
 * exchange for sets. A bitmap block is a counted description followed by counted rows. On reading,
 * WtpBitmapShapeOf checks the description first, and only then are the rows allocated, sized from
 * the header. A block that fails is consumed byte for byte and comes back empty, so later reads
 * stay aligned. Images pair one or two blocks, and icons hold a height, a version and up to five
 * images. Icon sets map widths to icons, and the set map keys them by command id, each as nested
 * sections.
 */
#include "toolkit/commands/IconArchive.h"

#include <algorithm>
#include <cstring>

#include "framework/CString.h"
#include "framework/Exceptions.h"
#include "toolkit/common/PropExchange.h"

namespace {

// The required biSize, and the base of every accepted description size.
constexpr UINT kHeaderBytes = 40;
// Caps a block's rows at 1024 rows of 4096 bytes, 4 MiB at 32 bits.
constexpr int kLargestSide = 1024;
constexpr UINT kCompressionNone = 0;
constexpr UINT kCompressionBitFields = 3;
constexpr const char16_t* kCheckSum = u"CWtpImageManagerIcons";

// Little-endian whatever the host's order.
uint32_t ReadLe32(const BYTE* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint16_t ReadLe16(const BYTE* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

void WriteLe32(BYTE* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

// The description size of a depth: the header and 16 or 256 colours, or
// three colour masks.
size_t DescriptionBytesOf(int bitCount)
{
    switch (bitCount) {
    case 4:
        return kHeaderBytes + 16 * 4;
    case 8:
        return kHeaderBytes + 256 * 4;
    case 1:
    case 16:
    case 24:
    case 32:
        return kHeaderBytes + 3 * 4;
    default:
        return 0;
    }
}

// Only 104, 1064 and 52 bytes pass; 1, 16, 24 and 32 bits share 52.
bool IsDescriptionSize(size_t count)
{
    return count == DescriptionBytesOf(4) || count == DescriptionBytesOf(8) || count == DescriptionBytesOf(32);
}

// Consumes count bytes (already known to be there) without keeping them.
void Skip(CArchive& ar, uint64_t count)
{
    // A fixed buffer, so a huge count allocates nothing; a count past the archive's end throws
    // end-of-file at the first short read.
    BYTE scratch[4096];
    while (count > 0) {
        const UINT step = static_cast<UINT>(std::min<uint64_t>(count, sizeof scratch));
        if (ar.Read(scratch, step) != step)
            AfxThrowArchiveException(CArchiveException::endOfFile);
        count -= step;
    }
}

void ReadExactly(CArchive& ar, std::vector<BYTE>& bytes, size_t count)
{
    bytes.resize(count);
    // A short read throws end-of-file.
    if (count > 0 && ar.Read(bytes.data(), static_cast<UINT>(count)) != count)
        AfxThrowArchiveException(CArchiveException::endOfFile);
}

} // namespace

bool WtpBitmapShapeOf(const std::vector<BYTE>& description, WtpBitmapShape& shape)
{
    if (description.size() < kHeaderBytes)
        return false;
    const BYTE* header = description.data();
    // BITMAPINFOHEADER offsets; height is signed, so a top-down (negative) height fails the range
    // check below.
    const int width = static_cast<int32_t>(ReadLe32(header + 4));
    const int height = static_cast<int32_t>(ReadLe32(header + 8));
    const int bitCount = ReadLe16(header + 14);
    const uint32_t compression = ReadLe32(header + 16);
    const uint32_t coloursUsed = ReadLe32(header + 32);
    // An unknown bit count gets 0 from DescriptionBytesOf, which never equals a size of at least
    // 40.
    if (ReadLe32(header) != kHeaderBytes || ReadLe16(header + 12) != 1 ||
        description.size() != DescriptionBytesOf(bitCount))
        return false;
    if (width < 1 || width > kLargestSide || height < 1 || height > kLargestSide)
        return false;
    // Masks only at 16 or 32 bits; compression 3 at 24 bits is refused.
    const bool masks = compression == kCompressionBitFields && (bitCount == 16 || bitCount == 32);
    if (compression != kCompressionNone && !masks)
        return false;
    // A colour table only for the palette depths, and no longer than stored.
    const uint32_t tableEntries = bitCount <= 8 ? (1u << bitCount) : 0;
    if (coloursUsed > tableEntries)
        return false;
    shape.width = width;
    shape.height = height;
    shape.bitCount = bitCount;
    // Rows pad to 4 bytes: width 15 at 4 bits gives (60 + 31) / 32 x 4 = 8 bytes, so height 15
    // gives 120.
    const uint64_t stride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32 * 4;
    shape.imageBytes = stride * static_cast<uint64_t>(height);
    return true;
}

void WtpWriteBitmap(CArchive& ar, const WtpBitmapBlock& block)
{
    // An empty block is one zero count with no pixel count, matching WtpReadBitmap's early return.
    if (block.IsEmpty()) {
        ar.WriteCount(0);
        return;
    }
    ar.WriteCount(block.description.size());
    ar.Write(block.description.data(), static_cast<UINT>(block.description.size()));
    ar.WriteCount(block.pixels.size());
    ar.Write(block.pixels.data(), static_cast<UINT>(block.pixels.size()));
}

WtpBitmapBlock WtpReadBitmap(CArchive& ar)
{
    WtpBitmapBlock block;
    const size_t descriptionCount = ar.ReadCount();
    if (descriptionCount == 0)
        return block;
    std::vector<BYTE> description;
    // A wrong-sized description is consumed but left empty, so the shape check below fails and the
    // pixels are skipped too.
    if (IsDescriptionSize(descriptionCount))
        ReadExactly(ar, description, descriptionCount);
    else
        Skip(ar, descriptionCount);
    const size_t pixelCount = ar.ReadCount();
    WtpBitmapShape shape;
    // Fewer pixel bytes than the rows need empties the block; the whole count is still consumed.
    if (pixelCount == 0 || !WtpBitmapShapeOf(description, shape) || pixelCount < shape.imageBytes) {
        Skip(ar, pixelCount);
        return block;
    }
    ReadExactly(ar, block.pixels, static_cast<size_t>(shape.imageBytes));
    // Example: 130 bytes stored for 120 needed keeps 120 and skips 10.
    Skip(ar, pixelCount - shape.imageBytes);
    // The stored image size is whatever the writer said; the rows are what
    // the section holds.
    WriteLe32(description.data() + 20, static_cast<uint32_t>(shape.imageBytes));
    block.description = std::move(description);
    return block;
}

void WtpSerializeImage(CArchive& ar, WtpStoredImage& image)
{
    if (ar.IsStoring()) {
        WtpWriteBitmap(ar, image.first);
        // An image with no first block writes an empty second, so the two counts always come as a
        // pair.
        WtpWriteBitmap(ar, image.IsEmpty() ? WtpBitmapBlock() : image.second);
        return;
    }
    WtpStoredImage loaded;
    loaded.first = WtpReadBitmap(ar);
    loaded.second = WtpReadBitmap(ar);
    // No first block means an empty image, even when a second one was stored.
    if (loaded.first.IsEmpty())
        loaded.second = WtpBitmapBlock();
    // Assigned only after both reads, so a throw leaves image as it was.
    image = std::move(loaded);
}

void CWtpStoredIcon::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Always writes the current version and all five images.
        ar << m_nHeight << kFormatVersion;
        for (WtpStoredImage& image : m_images)
            WtpSerializeImage(ar, image);
        return;
    }
    // Loaded into a temporary, so an exception midway leaves this icon unchanged.
    CWtpStoredIcon loaded;
    UINT version = 0;
    ar >> loaded.m_nHeight >> version;
    for (int slot = 0; slot < wtpStoredSlotCount; ++slot) {
        // Example: version 10 stored the checked image (10 > 7) but not pressed (10 <= 16), so
        // four are read and pressed stays empty.
        if ((slot == wtpStoredChecked && version <= 7) || (slot == wtpStoredPressed && version <= 16))
            continue;
        WtpSerializeImage(ar, loaded.m_images[slot]);
    }
    m_nHeight = loaded.m_nHeight;
    std::move(std::begin(loaded.m_images), std::end(loaded.m_images), std::begin(m_images));
}

void WtpExchangeIconSets(CWtpPropExchange* exchange, WtpStoredIconSets& sets)
{
    if (exchange->IsLoading())
        sets.clear();
    CWtpPropExchangeEnumerator enumerator(exchange, u"IconSet");
    UINT position = enumerator.GetPosition(static_cast<DWORD>(sets.size()));
    // When storing, stored walks sets in ascending id order, one per section.
    auto stored = sets.begin();
    while (position) {
        CWtpPropExchangeSection section(enumerator.GetNext(position));
        if (exchange->IsLoading()) {
            int id = 0;
            PX_LongNoDefault(section.Get(), u"Id", id);
            WtpStoredIconSet set;
            WtpExchangeIconSet(section.Get(), set);
            // A repeated id replaces the earlier set; a negative id converts to a large UINT.
            sets[static_cast<UINT>(id)] = std::move(set);
        } else {
            int id = static_cast<int>(stored->first);
            PX_LongNoDefault(section.Get(), u"Id", id);
            WtpExchangeIconSet(section.Get(), stored->second);
            ++stored;
        }
    }
}

void WtpExchangeIconSet(CWtpPropExchange* section, WtpStoredIconSet& set)
{
    CString checkSum = kCheckSum;
    PX_String(section, u"CheckSum", checkSum, kCheckSum);
    // A mismatch throws before set is cleared, so it keeps its previous content.
    if (section->IsLoading() && checkSum != kCheckSum)
        AfxThrowArchiveException(CArchiveException::badClass);
    if (section->IsLoading())
        set.clear();
    CWtpPropExchangeEnumerator enumerator(section, u"Icon");
    UINT position = enumerator.GetPosition(static_cast<DWORD>(set.size()));
    auto stored = set.begin();
    while (position) {
        CWtpPropExchangeSection iconSection(enumerator.GetNext(position));
        if (!section->IsLoading()) {
            int width = stored->first;
            PX_LongNoDefault(iconSection.Get(), u"Width", width);
            PX_Serialize(iconSection.Get(), u"Data", &stored->second);
            ++stored;
            continue;
        }
        int width = 16;
        PX_LongNoDefault(iconSection.Get(), u"Width", width);
        // The icon is read in full before the checks below; a later icon of the same width
        // replaces an earlier one.
        CWtpStoredIcon icon;
        // A read can only fail by running past the end; what follows it
        // would be out of step.
        if (!PX_Serialize(iconSection.Get(), u"Data", &icon))
            AfxThrowArchiveException(CArchiveException::endOfFile);
        // Drawing divides by the width.
        if (width >= 1 && icon.m_nHeight >= 0)
            set[width] = std::move(icon);
    }
}
