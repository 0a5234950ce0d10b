/*
 * Checks CWtpPaintManagerColor and its gradient. A colour holds a standard and a custom value, and
 * GetColor returns the custom one when set, otherwise the standard. A gradient pairs a light and a
 * dark colour with a factor. Both serialize through a CArchive over a CMemFile, and a failed load
 * must leave the colour as it was.
 */
#include "toolkit/common/PaintManagerColor.h"

#include <gtest/gtest.h>

#include "framework/CArchive.h"
#include "framework/Exceptions.h"
#include "framework/CMemFile.h"

namespace {

TEST(PaintManagerColorTest, CustomValueWinsOverStandard) {
    CWtpPaintManagerColor colour;
    EXPECT_EQ(kWtpColorNone, colour.GetColor());
    colour.SetStandardValue(WtpRgb(1, 2, 3));
    EXPECT_EQ(WtpRgb(1, 2, 3), colour.GetColor());
    colour.SetCustomValue(WtpRgb(4, 5, 6));
    EXPECT_EQ(WtpRgb(4, 5, 6), colour.GetColor());
}

TEST(PaintManagerColorTest, GradientTakesAnotherGradientsEffectiveColours) {
    CWtpPaintManagerColorGradient source;
    source.SetStandardValue(WtpRgb(1, 1, 1), WtpRgb(2, 2, 2), 0.75f);
    source.clrDark.SetCustomValue(WtpRgb(9, 9, 9));
    CWtpPaintManagerColorGradient copy;
    // SetStandardFrom copies the source's effective colours, custom where set, into the standard
    // slots and leaves the custom slots unset.
    copy.SetStandardFrom(source);
    EXPECT_EQ(WtpRgb(1, 1, 1), copy.clrLight.GetStandardColor());
    EXPECT_EQ(WtpRgb(9, 9, 9), copy.clrDark.GetStandardColor());
    EXPECT_EQ(kWtpColorNone, copy.clrDark.GetCustomColor());
    EXPECT_FLOAT_EQ(0.75f, copy.fGradientFactor);
}

TEST(PaintManagerColorTest, GradientRoundTripsThroughAnArchive) {
    CWtpPaintManagerColorGradient stored;
    stored.SetStandardValue(WtpRgb(10, 20, 30), WtpRgb(40, 50, 60), 0.3f);
    stored.clrLight.SetCustomValue(WtpRgb(70, 80, 90));
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        stored.Serialize(ar);
        // Closing flushes the archive's buffer into the file, so the length checked below is
        // complete.
        ar.Close();
    }
    // Two colours of two 32-bit values, then the factor.
    EXPECT_EQ(20u, file.GetLength());
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CWtpPaintManagerColorGradient loaded;
    loaded.Serialize(ar);
    EXPECT_EQ(WtpRgb(10, 20, 30), loaded.clrLight.GetStandardColor());
    EXPECT_EQ(WtpRgb(70, 80, 90), loaded.clrLight.GetCustomColor());
    EXPECT_EQ(WtpRgb(40, 50, 60), loaded.clrDark.GetStandardColor());
    EXPECT_EQ(kWtpColorNone, loaded.clrDark.GetCustomColor());
    EXPECT_FLOAT_EQ(0.3f, loaded.fGradientFactor);
}

TEST(PaintManagerColorTest, TruncatedArchiveThrowsAndKeepsTheColour) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // Only one 32-bit value is written, half of what a colour reads, so loading runs out of
        // data.
        ar << static_cast<UINT>(WtpRgb(1, 2, 3));
        ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CWtpPaintManagerColor colour;
    colour.SetStandardValue(WtpRgb(9, 9, 9));
    bool thrown = false;
    try {
        colour.Serialize(ar);
    } catch (CArchiveException* error) {
        thrown = true;
        // Archive exceptions are thrown by pointer, and the catcher frees them with Delete().
        error->Delete();
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(WtpRgb(9, 9, 9), colour.GetStandardColor());
}

}  // namespace
