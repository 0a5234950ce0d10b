#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

class FileDatabaseThreadTest : public LibraryTest {};

// A buddy fetching the library while the scan writes it: every delta it gets
// holds exactly the closed revisions it names, never a row of the open batch,
// and the file is never found busy.
TEST_F(FileDatabaseThreadTest, DeltasDuringAScanOnlyShowClosedRevisions)
{
    auto database = Open(256);
    LogCapture capture;
    std::vector<FoundFile> files = manyFiles("a", 300);
    const std::vector<FoundFile> more = manyFiles("b", 300);
    files.insert(files.end(), more.begin(), more.end());

    std::atomic<bool> scanDone{false};
    std::vector<std::string> failures;
    std::set<unsigned int> received;
    int deltas = 0;
    std::thread buddy([&] {
        unsigned int held = 0;
        bool last = false;
        // One more round after the scan ended picks up its last revision.
        while (!last) {
            last = scanDone.load();
            XmlBuffer buffer;
            if (!database->ProvideDelta(nullptr, buffer, held)) {
                failures.push_back("no delta");
                return;
            }
            XFileSetDelta* parsed = nullptr;
            const bool ok = TpnXml::ParseFromBuffer(buffer.data, buffer.size, &parsed);
            delete[] buffer.data;
            std::unique_ptr<XFileSetDelta> delta(parsed);
            if (!ok) {
                failures.push_back("unreadable delta");
                return;
            }
            ++deltas;
            const size_t added = delta->addedFiles ? delta->addedFiles->size() : 0;
            if (delta->toRevision == held) {
                if (added != 0)
                    failures.push_back("rows in an empty window");
                continue;
            }
            // Revision 1 is the empty library; then cuts of 256 rows, and the
            // 88 of the end.
            const size_t expected = delta->toRevision == 1 ? 0 : delta->toRevision == 4 ? 88 : 256;
            if (delta->toRevision != held + 1 || added != expected)
                failures.push_back("window " + std::to_string(held) + ".." + std::to_string(delta->toRevision) +
                                   " with " + std::to_string(added) + " rows");
            if (delta->addedFiles) {
                for (const XFile& file : *delta->addedFiles)
                    received.insert(file.id);
            }
            held = delta->toRevision;
            last = last && !delta->hasMoreDelta;
        }
    });
    EXPECT_TRUE(Scan(*database, 1, files));
    scanDone = true;
    buddy.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(received.size(), 600u);
    EXPECT_GT(deltas, 3);
    EXPECT_EQ(capture.CountContaining("busy"), 0u);
    EXPECT_EQ(capture.CountContaining("Assertion failure"), 0u);
    EXPECT_EQ(capture.CountContaining("SQL error"), 0u);
}

} // namespace
} // namespace library_test
