// Winelib code calling Linux libraries through the host-compiled adapters:
// results must come back intact across the ABI boundary.
#include <windows.h>

#include <string>

#include "host/HostDatabase.h"
#include "host/HostLog.h"
#include "host/PngImage.h"
#include "host/SamplePngs.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "winelib/WineCheck.h"

// The 2x2 sample must decode to exactly four pixels equal to the table; the loop also stops at
// four, so a wrong size is reported by the size check without reading past the table.
WINE_TEST(PngDecodesThroughTheAdapter) {
    PngImage image;
    std::string error;
    CHECK(DecodePng(kPngRgba2x2, sizeof kPngRgba2x2, image, error));
    CHECK_EQ(2, image.width);
    CHECK_EQ(2, image.height);
    CHECK_EQ(4u, static_cast<unsigned>(image.pixels.size()));
    for (size_t i = 0; i < image.pixels.size() && i < 4; ++i)
        CHECK_EQ(static_cast<uint64_t>(kPngRgba2x2Pixels[i]), static_cast<uint64_t>(image.pixels[i]));

    // Bytes opening with a GIF signature must be refused, with an error message filled in.
    const uint8_t notPng[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
    CHECK(!DecodePng(notPng, sizeof notPng, image, error));
    CHECK(!error.empty());
}

WINE_TEST(SqliteAnswersThroughTheAdapter) {
    tpn_test::TemporaryFolder folder;
    HostDatabase database(folder.File("cache.db").c_str());
    CHECK(database.Execute("CREATE TABLE Buddies (Name TEXT, Files INTEGER)"));
    // A non-ASCII name checks that UTF-8 text crosses the boundary intact; the sum is 120 + 7 =
    // 127.
    CHECK(database.Execute("INSERT INTO Buddies VALUES ('zoë', 120), ('max', 7)"));
    CHECK_EQ(127, database.QueryInt("SELECT SUM(Files) FROM Buddies"));
    std::string name;
    CHECK(database.QueryText("SELECT Name FROM Buddies ORDER BY Files DESC", name));
    CHECK_EQ(std::string("zoë"), name);
    // A query against a missing table must come back as -1.
    CHECK_EQ(-1, database.QueryInt("SELECT * FROM Missing"));
}

WINE_TEST(LogRecordsReachLog4cxx) {
    tpn_test::LogCapture log;
    // The record must carry the line of the HOST_LOG call, which is the next line.
    const int line = __LINE__ + 1;
    // The percent signs and %S must arrive verbatim, not be taken as format directives.
    HOST_LOG(HOST_LOG_WARNING, "from Winelib <zoë> 100% %S");
    const auto records = log.Records();
    CHECK_EQ(1u, static_cast<unsigned>(records.size()));
    // Fields are read only when exactly one record came, so a wrong count cannot index past the
    // end.
    if (records.size() == 1) {
        CHECK_EQ(2, records[0].level);
        CHECK_EQ(std::string("from Winelib <zoë> 100% %S"), records[0].message);
        CHECK_EQ(std::string("tests/winelib/HostAdapterTest.cpp"), records[0].file);
        CHECK_EQ(line, records[0].line);
    }
}
