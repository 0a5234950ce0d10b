// The INI text of a module skin: UTF-16 little-endian bytes of a resource,
// an optional byte-order character skipped, lines ended by a carriage
// return and an optional line feed. A last line without an end is returned
// too, as the folder form's text reader returns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/CString.h"

class CWtpSkinIniText {
public:
    CWtpSkinIniText() = default;
    // An odd last byte is ignored.
    CWtpSkinIniText(const uint8_t* data, size_t size);

    // FALSE after the last line.
    BOOL ReadString(CString& line);

private:
    std::u16string m_text;
    size_t m_nCursor = 0;
};

// The default INI name of a module from its THEMES_INI text: the text after
// "[File." up to the next "]", followed by "_ini"; empty without both.
CString WtpSkinDefaultIniName(const uint8_t* data, size_t size);

// A name as a resource name: "." and "\" become "_".
CString WtpSkinResourceName(CString name);
