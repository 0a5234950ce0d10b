/*
 * Draws a static control's text in a chosen font. SetFont stores face, height, colour and style
 * flags in the members. Each WM_PAINT or WM_PRINTCLIENT runs Paint, which builds a LOGFONTW from
 * those members, makes the font through s_makeFont, draws the text and deletes the font.
 * Subclassing adds SS_NOTIFY so the control reports clicks. ShowErrorLabel applies the red bold
 * error style to a label, sets its text and shows it.
 */
#include "ui/windows/CFontStatic.h"

#include "foundation/TpnLog.h"
#include "winelib/WideText.h"

IMPLEMENT_RUNTIME_CLASS(CFontStatic, CStatic)

CFontStatic::FontMaker CFontStatic::s_makeFont = &CreateFontIndirectW;

BEGIN_MESSAGE_MAP(CFontStatic, CStatic)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
END_MESSAGE_MAP()

void CFontStatic::SetFont(const WCHAR* faceName, int height, COLORREF textColour, DWORD styleFlags)
{
    m_faceName = reinterpret_cast<const char16_t*>(faceName);
    m_height = height;
    m_textColour = textColour;
    // Each flag is ORed with the current value, so a style turned on by an earlier call stays on.
    // For example, SetFont with kBold and then SetFont with 0 still paints bold.
    m_bBold = m_bBold || (styleFlags & kBold);
    m_bItalic = m_bItalic || (styleFlags & kItalic);
    m_bUnderline = m_bUnderline || (styleFlags & kUnderline);
    m_bStrikeOut = m_bStrikeOut || (styleFlags & kStrikeOut);
    m_bAntiAliased = m_bAntiAliased || (styleFlags & kAntiAliased);
    m_bCentre = (styleFlags & kCentre) != 0;
    // kCentre outranks kRight: flags kCentre|kRight give centred text, and with neither flag the
    // text is left-aligned.
    m_bRight = !m_bCentre && (styleFlags & kRight);
    m_bLeft = !m_bCentre && !m_bRight;
}

// SS_NOTIFY is added to the window's style so the static control sends STN_CLICKED. The login
// view's create-account link relies on this notification.
void CFontStatic::PreSubclassWindow()
{
    CStatic::PreSubclassWindow();
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(GetStyle() | SS_NOTIFY));
}

LRESULT CFontStatic::OnPaint(WPARAM, LPARAM)
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(m_hWnd, &paint);
    Paint(dc);
    EndPaint(m_hWnd, &paint);
    return 0;
}

LRESULT CFontStatic::OnPrintClient(WPARAM dc, LPARAM)
{
    Paint(reinterpret_cast<HDC>(dc));
    return 0;
}

void CFontStatic::Paint(HDC dc)
{
    const CString text = GetWindowText();
    RECT client;
    GetClientRect(&client);
    // The whole client area is filled with the button-face colour first. The text is then drawn
    // with a transparent background, so this fill is what removes the previous text.
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(dc, m_textColour);
    SetBkMode(dc, TRANSPARENT);

    LOGFONTW description{};
    description.lfHeight = m_height;
    description.lfWeight = m_bBold ? 900 : 400;
    description.lfItalic = m_bItalic;
    description.lfUnderline = m_bUnderline;
    description.lfStrikeOut = m_bStrikeOut;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_STRING_PRECIS;
    description.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    description.lfQuality = m_bAntiAliased ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;
    // lstrcpynW cuts the face name to LF_FACESIZE-1 characters and always adds the terminator.
    lstrcpynW(description.lfFaceName, AsWide(m_faceName), LF_FACESIZE);
    HFONT font = s_makeFont(&description);
    if (!font && !m_fontFailureLogged) {
        TPN_LOG(TPN_ERROR, "Font could not be created! (%s, %d)", Utf8FromWide(m_faceName).c_str(), m_height);
        m_fontFailureLogged = true;
    }
    const HGDIOBJ previous = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    const UINT alignment = m_bCentre ? DT_CENTER : m_bRight ? DT_RIGHT : DT_LEFT;
    DrawTextW(dc, reinterpret_cast<const WCHAR*>(static_cast<const char16_t*>(text)), text.GetLength(), &client,
              DT_WORDBREAK | DT_NOPREFIX | alignment);
    // The previous object is selected back before the font is deleted, because a font still
    // selected into a DC must not be deleted.
    SelectObject(dc, previous);
    if (font)
        DeleteObject(font);
}

void ShowErrorLabel(const std::u16string& text, CFontStatic& label)
{
    label.SetFont(L"Arial", 16, RGB(255, 0, 0), CFontStatic::kBold);
    label.SetWindowText(AsWide(text));
    RedrawWindow(label.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    label.ShowWindow(SW_SHOW);
}
