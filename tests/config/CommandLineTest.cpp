// The configuration manager's options, read from left to right.
#include <gtest/gtest.h>

#include <vector>

#include "config/CommandLine.h"

namespace {

CommandLine Parse(std::vector<const char*> arguments)
{
    // argv[0] is the program name, so one is put in front and the cases list only options; {"-f"}
    // therefore reaches CommandLine::Parse as argc 2.
    arguments.insert(arguments.begin(), "ZezuzodaRoro");
    return CommandLine::Parse(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, OptionsTakeEffectFromLeftToRight)
{
    // The cases fix these rules: an unknown option such as -x or -fw is passed over; -f takes the
    // next argument as it is, even "-w"; -f at the end gives Error; and the first of -v and -h
    // decides the action, so a later -f is no error.
    struct Case {
        std::vector<const char*> arguments;
        CommandLine::Action action;
        const char* configFile; // nullptr: none given
        bool write;
    } cases[] = {
        {{}, CommandLine::Action::Run, nullptr, false},
        {{"-x", "-netdiag"}, CommandLine::Action::Run, nullptr, false},
        {{"-f", "/tmp/a b.xml", "-w"}, CommandLine::Action::Run, "/tmp/a b.xml", true},
        {{"-f", "-w"}, CommandLine::Action::Run, "-w", false},
        {{"-f"}, CommandLine::Action::Error, nullptr, false},
        {{"-v", "-f"}, CommandLine::Action::PrintVersion, nullptr, false},
        {{"-h", "-v"}, CommandLine::Action::Help, nullptr, false},
        {{"-w", "-f"}, CommandLine::Action::Error, nullptr, true},
        {{"-fw"}, CommandLine::Action::Run, nullptr, false},
    };
    for (const Case& test : cases) {
        const CommandLine line = Parse(test.arguments);
        // The loop has no case index, so the trace names each case by its argument count and first
        // argument.
        SCOPED_TRACE(testing::PrintToString(test.arguments.size()) + " arguments, first " +
                     (test.arguments.empty() ? "none" : test.arguments[0]));
        EXPECT_EQ(test.action, line.action);
        EXPECT_EQ(test.configFile != nullptr, line.configFile.has_value());
        // The value is compared only when both sides have one; a missing one is already reported
        // by the line above, and the empty optional is never dereferenced.
        if (test.configFile && line.configFile) {
            EXPECT_EQ(test.configFile, *line.configFile);
        }
        EXPECT_EQ(test.write, line.writeConfigAndExit);
    }
    // Case has no field for the error text, so it is checked once, for the case that gives Error.
    EXPECT_EQ("Missing Config File Name", Parse({"-f"}).error);
}

} // namespace
