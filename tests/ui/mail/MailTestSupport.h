// Shared pieces of the mail tests: a fixed GUID/time environment and
// Python's email package as the reference reader.
#pragma once

#include <string>

#include "ui/mail/MailEnvironment.h"

namespace mail_test {

// GUIDs "00000000-0000-4000-8000-00000000000N" counting up from 1; the
// time is fixed (Tue, 02 Jan 2024 03:04:05) with a chosen UTC offset.
class FixedMailEnvironment final : public MailEnvironment {
public:
    explicit FixedMailEnvironment(int offsetMinutes = 0);
    ~FixedMailEnvironment() override;
    std::u16string NewGuid() override;
    std::time_t Now() override { return 1704164645; }
    std::tm LocalTime(std::time_t when) override;
    int UtcOffsetMinutes(std::time_t) override { return _offset; }

private:
    int _offset;
    int _next = 1;
};

// Runs a Python program (given as text) with the arguments; returns what it
// printed and fails the test when it does not exit with 0.
std::string RunPython(const std::string& program, const std::string& arguments);

std::string ToUtf8(const std::u16string& text);

} // namespace mail_test
