// How the text of an element becomes the bytes of a text member.
//
// The reader gets the element's characters as UTF-8, whether they stood in
// the document as raw UTF-8 or as character references. Our own writer sends
// every byte from 0x80 up as a reference of the byte's value, so "&#195;&#169;"
// stands for the bytes C3 A9 (the UTF-8 of U+00E9). Another writer (a hand-
// edited config.xml, a script) sends characters: raw UTF-8, or references of
// code points. Both are kept intact by one rule: when every character is at
// most U+00FF and those characters, taken as bytes, form valid UTF-8, the
// bytes are the text; otherwise the text is the characters' UTF-8.
#pragma once
#include <string>

std::string decodeXmlText(const std::string& utf8Characters);
