// The colour types of every theme and control: a colour a paint manager sets
// and an application may override (CWtpPaintManagerColor), and a two-colour
// gradient with the share of the first colour at its middle
// (CWtpPaintManagerColorGradient).
#pragma once

#include <cstdint>

#include "framework/FrameworkTypes.h"

#if !defined(_WIN32)
// 0x00BBGGRR, as the platform's own type.
typedef DWORD COLORREF;
#endif

class CArchive;

// -1 in every bit: no colour set.
constexpr COLORREF kWtpColorNone = static_cast<COLORREF>(-1);

constexpr COLORREF WtpRgb(unsigned red, unsigned green, unsigned blue) {
    return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr unsigned WtpRed(COLORREF colour) { return colour & 0xFF; }
constexpr unsigned WtpGreen(COLORREF colour) { return (colour >> 8) & 0xFF; }
constexpr unsigned WtpBlue(COLORREF colour) { return (colour >> 16) & 0xFF; }

class CWtpPaintManagerColor {
public:
    CWtpPaintManagerColor() = default;
    virtual ~CWtpPaintManagerColor() = default;

    // The custom value when set, else the standard value.
    COLORREF GetColor() const { return m_clrCustomValue != kWtpColorNone ? m_clrCustomValue : m_clrStandardValue; }
    void SetStandardValue(COLORREF colour) { m_clrStandardValue = colour; }
    void SetCustomValue(COLORREF colour) { m_clrCustomValue = colour; }
    COLORREF GetStandardColor() const { return m_clrStandardValue; }
    COLORREF GetCustomColor() const { return m_clrCustomValue; }

    // The standard value, then the custom value, as two 32-bit integers.
    virtual void Serialize(CArchive& ar);

private:
    COLORREF m_clrStandardValue = kWtpColorNone;
    COLORREF m_clrCustomValue = kWtpColorNone;
};

class CWtpPaintManagerColorGradient {
public:
    CWtpPaintManagerColorGradient() = default;
    explicit CWtpPaintManagerColorGradient(COLORREF colour) { SetStandardColor(colour); }
    virtual ~CWtpPaintManagerColorGradient() = default;

    void SetStandardValue(COLORREF first, COLORREF second, float factor = 0.5f);
    // One colour at both ends.
    void SetStandardColor(COLORREF colour) { SetStandardValue(colour, colour, 0.5f); }
    // The other gradient's effective colours become this one's standard values.
    void SetStandardFrom(const CWtpPaintManagerColorGradient& other);

    // The first colour, the second colour, then the factor as a 32-bit float.
    virtual void Serialize(CArchive& ar);

    CWtpPaintManagerColor clrLight;
    CWtpPaintManagerColor clrDark;
    // The share of the first colour in the colour drawn at the middle.
    float fGradientFactor = 0.5f;
};
