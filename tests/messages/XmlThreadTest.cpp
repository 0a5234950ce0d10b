// Conversions keep no shared state: threads convert their own messages at
// the same time (run under ThreadSanitizer by test.sh).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "messages/XmlMessages.h"

namespace {

// Each of the four threads runs 50 rounds on its own delta, with fromRevision set to t*1000+round
// so every value differs; for example, thread 2 in round 7 carries 2007.
TEST(XmlThreads, ConcurrentConversionsAgree) {
    const unsigned char key[TpnXml::kSessionKeySize] = {9};
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, &key, t] {
            for (int round = 0; round < kRounds; ++round) {
                XFileSetDelta delta;
                delta.fromRevision = static_cast<unsigned int>(t * 1000 + round);
                delta.addedFiles = new std::vector<XFile>(3);
                XmlBuffer buffer;
                // Even rounds use the text form and odd rounds use the gzip form, so both paths
                // run side by side.
                buffer.isText = round % 2 == 0;
                XFileSetDelta* parsed = nullptr;
                // The && chain reads parsed only after both calls have reported success.
                const bool ok = TpnXml::SerializeAndEncryptToBuffer(delta, key, buffer) &&
                                TpnXml::DecryptAndParseFromBuffer(buffer.data, buffer.size, key, &parsed) &&
                                parsed->fromRevision == delta.fromRevision && parsed->addedFiles->size() == 3;
                // Each thread writes only its own slot, so no lock is needed, and join makes the
                // counts visible before the check.
                failures[t] += ok ? 0 : 1;
                delete[] buffer.data;
                delete parsed;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::vector<int>(kThreads, 0), failures);
}

}  // namespace
