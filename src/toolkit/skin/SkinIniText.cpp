/*
 * Turns a resource's raw bytes into UTF-16 text and hands it out line by line. Two helpers derive
 * the default INI name and resource names from text.
 */
#include "toolkit/skin/SkinIniText.h"

#include <cstring>

namespace {

std::u16string Utf16Units(const uint8_t* data, size_t size)
{
    std::u16string text(data ? size / 2 : 0, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return text;
}

} // namespace

CWtpSkinIniText::CWtpSkinIniText(const uint8_t* data, size_t size)
    : m_text(Utf16Units(data, size))
{
    if (!m_text.empty() && m_text[0] == u'\xFEFF')
        m_nCursor = 1;
}

BOOL CWtpSkinIniText::ReadString(CString& line)
{
    if (m_nCursor >= m_text.size())
        return FALSE;
    // Only a carriage return ends a line, so a bare line feed stays inside the line. "a\r\nb"
    // reads "a", then "b", then FALSE, with no empty line after a final "\r\n".
    size_t end = m_text.find(u'\r', m_nCursor);
    if (end == std::u16string::npos)
        end = m_text.size();
    line = CString(m_text.substr(m_nCursor, end - m_nCursor));
    m_nCursor = end + 1;
    if (m_nCursor < m_text.size() && m_text[m_nCursor] == u'\n')
        ++m_nCursor;
    return TRUE;
}

CString WtpSkinDefaultIniName(const uint8_t* data, size_t size)
{
    const std::u16string text = Utf16Units(data, size);
    static constexpr char16_t kHeader[] = u"[File.";
    size_t start = text.find(kHeader);
    if (start == std::u16string::npos)
        return CString();
    start += std::char_traits<char16_t>::length(kHeader);
    size_t end = text.find(u']', start);
    if (end == std::u16string::npos)
        return CString();
    // "[File.Blue]" gives "Blue_ini", and only the first such header is used.
    return CString(text.substr(start, end - start)) + u"_ini";
}

CString WtpSkinResourceName(CString name)
{
    name.Replace(u'.', u'_');
    name.Replace(u'\\', u'_');
    return name;
}
