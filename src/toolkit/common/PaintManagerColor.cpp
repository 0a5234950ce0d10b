/*
 * A colour is archived as its standard then its custom value, each a 32-bit integer. A gradient is
 * archived as its two colours then its factor, so loading must read in that same order.
 */
#include "toolkit/common/PaintManagerColor.h"

#include "framework/CArchive.h"

void CWtpPaintManagerColor::Serialize(CArchive& ar) {
    if (ar.IsLoading()) {
        UINT standard = 0;
        UINT custom = 0;
        ar >> standard >> custom;
        m_clrStandardValue = standard;
        m_clrCustomValue = custom;
    } else {
        ar << static_cast<UINT>(m_clrStandardValue) << static_cast<UINT>(m_clrCustomValue);
    }
}

void CWtpPaintManagerColorGradient::SetStandardValue(COLORREF first, COLORREF second, float factor) {
    // Only standard values change, so a custom override on either colour still wins in GetColor.
    clrLight.SetStandardValue(first);
    clrDark.SetStandardValue(second);
    fGradientFactor = factor;
}

void CWtpPaintManagerColorGradient::SetStandardFrom(const CWtpPaintManagerColorGradient& other) {
    SetStandardValue(other.clrLight.GetColor(), other.clrDark.GetColor(), other.fGradientFactor);
}

void CWtpPaintManagerColorGradient::Serialize(CArchive& ar) {
    clrLight.Serialize(ar);
    clrDark.Serialize(ar);
    if (ar.IsLoading())
        ar >> fGradientFactor;
    else
        ar << fGradientFactor;
}
