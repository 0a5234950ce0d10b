// The main of test programs that drive socket libraries we do not own:
// SIGPIPE is ignored before anything else runs, as the programs do at
// start, so a connection lost under such a library fails an assertion and
// never kills the whole run.
#include <gmock/gmock.h>

#include "platform/BrokenPipeSignal.h"

int main(int argc, char** argv)
{
    if (!IgnoreBrokenPipeSignal())
        return 1;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
