// The stored form of the command icons: bitmap blocks, image records,
// icons and icon sets, as the image manager writes them through a property
// exchange. The image manager turns its bitmaps and icons into these
// records to store them and back after loading.
//
// Stored icon sets come from settings a user can edit or a crash can cut
// short: every block is checked before anything is allocated. A block
// whose counts fit in what remains but whose content is wrong is consumed
// and reads as empty, so the stream stays in step; a count beyond what
// remains ends the load with the archive's end-of-file exception.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "framework/CArchive.h"
#include "framework/CObject.h"
#include "framework/FrameworkTypes.h"

class CWtpPropExchange;

// One bitmap as its bits are read out: the 40-byte header with its colour
// table (52, 104 or 1064 bytes) and the bottom-up rows. Empty: no description.
struct WtpBitmapBlock {
    std::vector<BYTE> description;
    std::vector<BYTE> pixels;

    bool IsEmpty() const { return description.empty(); }
};

// The header fields a block is checked by.
struct WtpBitmapShape {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    // Bytes of the rows (stride x height).
    uint64_t imageBytes = 0;
};

// The shape of a description a section can be made from (exact size for
// its bit count, one plane, width and height from 1 to 1024); false else.
bool WtpBitmapShapeOf(const std::vector<BYTE>& description, WtpBitmapShape& shape);

void WtpWriteBitmap(CArchive& ar, const WtpBitmapBlock& block);
// An empty block for an empty or unusable one; exactly the rows' bytes.
WtpBitmapBlock WtpReadBitmap(CArchive& ar);

// One image: no bitmap (empty), one (an alpha bitmap) or two (an icon's
// colour and mask bitmaps).
struct WtpStoredImage {
    WtpBitmapBlock first;
    WtpBitmapBlock second;

    bool IsEmpty() const { return first.IsEmpty(); }
    bool IsAlpha() const { return !first.IsEmpty() && second.IsEmpty(); }
};

void WtpSerializeImage(CArchive& ar, WtpStoredImage& image);

// The explicit images of an icon, in the order they are stored.
enum WtpStoredImageSlot : int {
    wtpStoredNormal = 0,
    wtpStoredDisabled = 1,
    wtpStoredHot = 2,
    wtpStoredChecked = 3,
    wtpStoredPressed = 4,
    wtpStoredSlotCount = 5,
};

class CWtpStoredIcon : public CObject {
public:
    static constexpr UINT kFormatVersion = 23;

    // Height, format version, then the images: checked only above version
    // 7, pressed only above 16. The width is the key of the icon.
    void Serialize(CArchive& ar) override;

    int m_nHeight = 15;
    WtpStoredImage m_images[wtpStoredSlotCount];
};

// The icons of one command id by width, and the sets by command id.
using WtpStoredIconSet = std::map<int, CWtpStoredIcon>;
using WtpStoredIconSets = std::map<UINT, WtpStoredIconSet>;

// Every set as an "IconSet" section; loading empties sets first. A wrong
// "CheckSum" throws CArchiveException (badClass); the sets loaded before
// it stay in sets.
void WtpExchangeIconSets(CWtpPropExchange* exchange, WtpStoredIconSets& sets);
// One set: "CheckSum" and its icons as "Icon" sections. Loading empties
// set first; an icon of a width below 1 or a negative height is read and
// refused.
void WtpExchangeIconSet(CWtpPropExchange* section, WtpStoredIconSet& set);
