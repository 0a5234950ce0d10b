// Runs a probe inside a lab (a script of tools/natlab or tools/daaplab and
// the probe it starts there) and expects it to pass. Where no lab can be
// built the test is skipped. The probes skip themselves outside a lab, so
// their passed line shows the check really ran.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "support/CommandOutput.h"

namespace tpn_test {

inline void ExpectLabProbePasses(const std::string& command)
{
    CommandOutput run;
    ASSERT_TRUE(RunCommand(command, run));
    if (run.exitCode == kLabUnavailable)
        GTEST_SKIP() << "lab not available here: " << run.text;
    EXPECT_EQ(0, run.exitCode) << run.text;
    EXPECT_NE(std::string::npos, run.text.find("[  PASSED  ] 1 test.")) << run.text;
}

} // namespace tpn_test
