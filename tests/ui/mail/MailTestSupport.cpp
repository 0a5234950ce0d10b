#include "MailTestSupport.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/CommandOutput.h"
#include "support/TemporaryFolder.h"
#include "ui/mail/MailText.h"

namespace mail_test {

FixedMailEnvironment::FixedMailEnvironment(int offsetMinutes) : _offset(offsetMinutes)
{
    SetMailEnvironment(this);
}

FixedMailEnvironment::~FixedMailEnvironment()
{
    SetMailEnvironment(nullptr);
}

std::u16string FixedMailEnvironment::NewGuid()
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012d", _next++);
    return Latin1ToUtf16(buffer);
}

std::tm FixedMailEnvironment::LocalTime(std::time_t)
{
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_wday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    return local;
}

std::string RunPython(const std::string& program, const std::string& arguments)
{
    tpn_test::TemporaryFolder folder;
    std::string script = folder.File("oracle.py");
    std::ofstream(script) << program;
    tpn_test::CommandOutput output;
    EXPECT_TRUE(tpn_test::RunCommand("/usr/bin/python3 " + script + " " + arguments, output));
    EXPECT_EQ(output.exitCode, 0) << output.text;
    return output.text;
}

std::string ToUtf8(const std::u16string& text)
{
    return Utf16ToUtf8(text);
}

} // namespace mail_test
