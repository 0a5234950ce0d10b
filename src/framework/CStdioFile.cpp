/*
 * Adds line reading and writing on top of CFile by keeping a read-ahead buffer. Bytes come from
 * the file in chunks of up to 4096 into m_readAhead, and m_nReadAheadPos marks the first unread
 * byte. Every other operation must account for those buffered bytes. Read serves them first, Seek
 * and GetPosition subtract them from the file pointer, and Seek, Close, Abort and Open discard
 * them. The encoding is decided once, on the first ReadString after Open.
 */
#include "framework/CStdioFile.h"

#include <cstring>

#include "framework/Exceptions.h"
#include "framework/TextConversion.h"

IMPLEMENT_RUNTIME_CLASS(CStdioFile, CFile)

namespace {

constexpr UINT kReadAheadSize = 4096;

} // namespace

CStdioFile::CStdioFile(const char16_t* fileName, UINT openFlags)
{
    // A failed Open is rethrown as a file exception carrying the cause, the OS error and the file
    // name.
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

BOOL CStdioFile::Open(const char16_t* fileName, UINT openFlags, CFileException* error)
{
    m_readAhead.clear();
    m_nReadAheadPos = 0;
    m_bEncodingKnown = false;
    m_encoding = Encoding::Narrow;
    // Text mode is on unless typeBinary is given. It controls dropping CR on read and writing CR
    // LF.
    m_bText = (openFlags & typeBinary) == 0;
    return CFile::Open(fileName, openFlags, error);
}

bool CStdioFile::Fill()
{
    // Consumed bytes are dropped first, so the unread part always starts at offset 0 after a fill.
    m_readAhead.erase(0, m_nReadAheadPos);
    m_nReadAheadPos = 0;
    const size_t kept = m_readAhead.size();
    m_readAhead.resize(kept + kReadAheadSize);
    const UINT got = CFile::Read(m_readAhead.data() + kept, kReadAheadSize);
    m_readAhead.resize(kept + got);
    return got > 0;
}

void CStdioFile::DetectEncoding()
{
    m_bEncodingKnown = true;
    // Reads until at least three bytes are held or the file ends, so the marks can be compared. A
    // shorter file simply matches neither mark.
    while (m_readAhead.size() < 3 && Fill()) {
    }
    if (m_readAhead.compare(0, 2, "\xFF\xFE") == 0) {
        m_encoding = Encoding::Utf16;
        m_nReadAheadPos = 2;
    } else if (m_readAhead.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // The UTF-8 mark is skipped, but the encoding stays Narrow.
        m_nReadAheadPos = 3;
    }
}

BOOL CStdioFile::ReadString(CString& line)
{
    if (!m_bEncodingKnown)
        DetectEncoding();
    const size_t unit = m_encoding == Encoding::Utf16 ? 2 : 1;
    // Bytes after the read position already searched for the line end.
    size_t scanned = 0;
    for (;;) {
        size_t end = std::string::npos;
        // In UTF-16 a line end is a '\n' byte followed by a zero byte, checked only at unit
        // offsets from the read position.
        for (size_t i = m_nReadAheadPos + scanned; i + unit <= m_readAhead.size(); i += unit) {
            if (m_readAhead[i] == '\n' && (unit == 1 || m_readAhead[i + 1] == '\0')) {
                end = i;
                break;
            }
        }
        if (end == std::string::npos) {
            // Rounded down to whole units, so a half unit at the buffer end is searched again
            // after Fill. For example, 7 unread UTF-16 bytes give scanned 6.
            scanned = (m_readAhead.size() - m_nReadAheadPos) / unit * unit;
            if (Fill())
                continue;
            // No line end and nothing unread means end of file. Otherwise the remaining bytes
            // become the last line.
            if (m_readAhead.size() == m_nReadAheadPos)
                return FALSE;
        }
        const size_t lineEnd = end == std::string::npos ? m_readAhead.size() : end;
        const char* bytes = m_readAhead.data() + m_nReadAheadPos;
        const size_t length = lineEnd - m_nReadAheadPos;
        if (unit == 2) {
            // Units are built little-endian from byte pairs; an odd trailing byte is dropped by
            // the division.
            std::u16string text(length / 2, u'\0');
            for (size_t i = 0; i < text.size(); ++i)
                text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
            line = CString(text);
        } else {
            line = CString(NarrowToUtf16(bytes, length));
        }
        // Moves past the LF (one or two bytes), so the LF is not part of the next line.
        m_nReadAheadPos = end == std::string::npos ? lineEnd : end + unit;
        // Checked after conversion, so a trailing CR is removed in both encodings.
        if (m_bText && !line.IsEmpty() && line[line.GetLength() - 1] == u'\r')
            line.Delete(line.GetLength() - 1);
        return TRUE;
    }
}

void CStdioFile::WriteString(const char16_t* text)
{
    // The file pointer is ahead of the logical position by the unread bytes. Seeking by 0 from
    // current moves it back and empties the read-ahead, so the write lands where reading stopped.
    if (m_nReadAheadPos < m_readAhead.size())
        Seek(0, current);
    CString line(text);
    if (m_bText)
        line.Replace(u"\n", u"\r\n");
    // Encoded with Utf16ToNarrow regardless of the encoding detected for reading.
    const std::string bytes = Utf16ToNarrow(line.GetString(), static_cast<size_t>(line.GetLength()));
    CFile::Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

UINT CStdioFile::Read(void* buffer, UINT count)
{
    const size_t buffered = m_readAhead.size() - m_nReadAheadPos;
    // For example, with 10 bytes buffered and count 4, all four come from the buffer and the file
    // is asked for 0 more.
    const UINT fromAhead = buffered < count ? static_cast<UINT>(buffered) : count;
    std::memcpy(buffer, m_readAhead.data() + m_nReadAheadPos, fromAhead);
    m_nReadAheadPos += fromAhead;
    return fromAhead + CFile::Read(static_cast<char*>(buffer) + fromAhead, count - fromAhead);
}

uint64_t CStdioFile::Seek(int64_t offset, UINT from)
{
    // A relative seek must start from the logical position, which lies behind the file pointer by
    // the unread bytes. With the pointer at 100 and 30 unread, Seek(5, current) asks CFile for -25
    // and lands at 75.
    if (from == current)
        offset -= static_cast<int64_t>(m_readAhead.size() - m_nReadAheadPos);
    m_readAhead.clear();
    m_nReadAheadPos = 0;
    return CFile::Seek(offset, from);
}

uint64_t CStdioFile::GetPosition() const
{
    // For example, a file pointer of 4096 with 96 of the 4096 read-ahead bytes still unread gives
    // 4000.
    return CFile::GetPosition() - (m_readAhead.size() - m_nReadAheadPos);
}

void CStdioFile::Close()
{
    m_readAhead.clear();
    m_nReadAheadPos = 0;
    CFile::Close();
}

void CStdioFile::Abort()
{
    m_readAhead.clear();
    m_nReadAheadPos = 0;
    CFile::Abort();
}
