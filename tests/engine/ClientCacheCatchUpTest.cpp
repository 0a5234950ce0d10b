// The maintenance thread catching up with a buddy whose library comes in
// many deltas: the next delta is asked for as soon as the last one was
// written, one request in flight, at most ten a second, and a buddy whose
// answers do not move his copy on falls back to the regular 5 s passes.
// The real cache and its thread run against a scripted buddy on fake time.
#include <future>
#include <thread>
#include <vector>

#include "ClientCacheFixture.h"

namespace engine_test {
namespace {

const Peer kBob("Bob", "Office");
constexpr int kSignature = 4711;
constexpr int64_t kSpacingMs = DeltaRequestSchedule::kCatchUpSpacingMs;

// Time that moves only when the maintenance loop waits. Before each wait
// `beforeWait` runs (the buddy's answers come in there); a wake pending
// then ends the wait at once and no time passes, otherwise the whole wait
// does. Once time reaches stopAtMs (or after very many waits, should the
// loop never wait long) the loop is asked to shut down.
class ScriptedPacer : public LoopPacer {
public:
    explicit ScriptedPacer(int64_t stopAtMs) : _stopAtMs(stopAtMs) {}

    int64_t NowMs() override { return _nowMs.load(); }
    bool Wait(Processor& processor, std::chrono::milliseconds duration) override
    {
        if (beforeWait)
            beforeWait();
        if (!processor.TakeWake())
            _nowMs += duration.count();
        if (_nowMs < _stopAtMs && ++_waits < kMaxWaits)
            return false;
        processor.Shutdown();
        _stopped.set_value();
        return true;
    }
    bool Stopped(int seconds) { return _done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready; }

    std::function<void()> beforeWait;

private:
    static constexpr int kMaxWaits = 100000;
    const int64_t _stopAtMs;
    std::atomic<int64_t> _nowMs{0};
    int _waits = 0;
    std::promise<void> _stopped;
    std::future<void> _done = _stopped.get_future();
};

// Bob as the manager reaches him: every request is noted with the fake
// time, and `answer` makes his delta from the requested revision (none: he
// stays silent). It arrives inside the request (atOnce) or when the loop
// next waits. Everything runs on the maintenance thread.
class ScriptedBuddy : public DatabaseUpdateRequester {
public:
    using Answer = std::function<std::unique_ptr<XFileSetDelta>(unsigned int fromRevision)>;
    struct Request {
        int64_t atMs;
        unsigned int fromRevision;
    };

    ScriptedBuddy(LoopPacer& pacer, Answer answer, bool atOnce = false)
        : _pacer(pacer), _answer(std::move(answer)), _atOnce(atOnce)
    {
    }
    bool RequestFileDatabaseUpdate(const Peer& peer, unsigned int fromRevision) override
    {
        EXPECT_EQ(peer.screenName, kBob.screenName);
        requests.push_back({_pacer.NowMs(), fromRevision});
        if (_due)
            ++askedWhileAnswerDue;
        _due = _answer(fromRevision);
        if (_atOnce)
            Deliver();
        return true;
    }
    void Deliver()
    {
        if (_due && cache)
            cache->ReceiveXFileSetDelta(std::move(_due), kBob);
    }
    std::vector<int64_t> Times() const
    {
        std::vector<int64_t> times;
        for (const Request& request : requests)
            times.push_back(request.atMs);
        return times;
    }
    std::vector<unsigned int> Revisions() const
    {
        std::vector<unsigned int> revisions;
        for (const Request& request : requests)
            revisions.push_back(request.fromRevision);
        return revisions;
    }

    ClientCache* cache = nullptr;
    std::vector<Request> requests;
    int askedWhileAnswerDue = 0;

private:
    LoopPacer& _pacer;
    Answer _answer;
    bool _atOnce;
    std::unique_ptr<XFileSetDelta> _due;
};

// One song a delta, one revision further, more to come below `advertised`.
std::unique_ptr<XFileSetDelta> OneRevision(unsigned int from, unsigned int advertised)
{
    DeltaContent content = Adding({Song(from + 1, "Song " + std::to_string(from + 1))});
    content.hasMoreDelta = from + 1 < advertised;
    return Delta(kSignature, from, from + 1, content);
}

class ClientCacheCatchUpTest : public ClientCacheTest {
protected:
    // Bob is reported at `advertised`; the cache's thread runs against him
    // until the pacer stops it.
    void Run(ScriptedBuddy& buddy, ScriptedPacer& pacer, unsigned int advertised)
    {
        _manager = &buddy;
        _pacer = &pacer;
        auto cache = Open();
        buddy.cache = cache.get();
        pacer.beforeWait = [&buddy] { buddy.Deliver(); };
        cache->ReceivePeerServersWithState({Reported(kBob, kSignature, advertised)});
        ASSERT_TRUE(cache->Startup());
        EXPECT_TRUE(pacer.Stopped(60));
        cache->Shutdown();
        EXPECT_TRUE(cache->WaitForShutdown());
    }
};

TEST_F(ClientCacheCatchUpTest, EachDeltaWithMoreToComeIsFollowedByTheNextRequestAtOnce)
{
    constexpr unsigned int kAdvertised = 200;
    ScriptedPacer pacer(30000);
    ScriptedBuddy buddy(pacer, [](unsigned int from) { return OneRevision(from, kAdvertised); });
    Run(buddy, pacer, kAdvertised);

    std::vector<unsigned int> revisions;
    std::vector<int64_t> times;
    for (unsigned int revision = 0; revision < kAdvertised; ++revision) {
        revisions.push_back(revision);
        times.push_back(revision * kSpacingMs);
    }
    // Asked from each revision once, as soon as the spacing allows (not 5 s
    // apart), never while an answer was due, and no more once level.
    EXPECT_EQ(buddy.Revisions(), revisions);
    EXPECT_EQ(buddy.Times(), times);
    EXPECT_EQ(buddy.askedWhileAnswerDue, 0);
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), kAdvertised);
    EXPECT_EQ(Query("select NeedMoreDelta from PEERS"), 0);
    EXPECT_EQ(Query("select count(*) from XFILES"), kAdvertised);
}

TEST_F(ClientCacheCatchUpTest, SilentBuddyIsAskedAgainAfterThirtySeconds)
{
    ScriptedPacer pacer(65000);
    ScriptedBuddy buddy(pacer, [](unsigned int) { return nullptr; });
    Run(buddy, pacer, 10);

    // The passes of every 5 s between them leave his pending request alone.
    EXPECT_EQ(buddy.Times(), (std::vector<int64_t>{0, 30000, 60000}));
    EXPECT_EQ(buddy.Revisions(), (std::vector<unsigned int>{0, 0, 0}));
}

TEST_F(ClientCacheCatchUpTest, DeltaThatDoesNotMoveTheCopyOnEndsTheCatchUpUntilTheNextPass)
{
    constexpr unsigned int kAdvertised = 100;
    // Revisions 0 to 3 come one by one; from 3 on he answers with more to
    // come but nothing that moves the copy on.
    const struct {
        const char* what;
        std::function<std::unique_ptr<XFileSetDelta>(unsigned int)> stall;
    } cases[] = {
        {"toRevision equal to fromRevision",
         [](unsigned int from) {
             DeltaContent content;
             content.hasMoreDelta = true;
             return Delta(kSignature, from, from, content);
         }},
        {"the same delta again", [](unsigned int from) { return OneRevision(from - 1, kAdvertised); }},
        {"toRevision below fromRevision",
         [](unsigned int from) {
             DeltaContent content;
             content.hasMoreDelta = true;
             return Delta(kSignature, from, from - 1, content);
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ScriptedPacer pacer(12000);
        ScriptedBuddy buddy(pacer, [&row](unsigned int from) {
            return from < 3 ? OneRevision(from, kAdvertised) : row.stall(from);
        });
        Run(buddy, pacer, kAdvertised);

        EXPECT_EQ(buddy.Times(), (std::vector<int64_t>{0, kSpacingMs, 2 * kSpacingMs, 3 * kSpacingMs, 5000, 10000}));
        EXPECT_EQ(buddy.Revisions(), (std::vector<unsigned int>{0, 1, 2, 3, 3, 3}));
        EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 3);
        EXPECT_EQ(Query("select count(*) from REVISIONS"), 3);
        Execute("delete from XFILES");
        Execute("delete from REVISIONS");
        Execute("delete from PEERS");
    }
}

// A buddy may advertise any revision and answer at once every time with one
// more revision: he is still asked no more than ten times a second.
TEST_F(ClientCacheCatchUpTest, EndlessOneRevisionDeltasAreAskedForNoFasterThanTheBound)
{
    constexpr unsigned int kAdvertised = 1000000;
    constexpr int64_t kRunMs = 10000;
    ScriptedPacer pacer(kRunMs);
    ScriptedBuddy buddy(
        pacer, [](unsigned int from) { return OneRevision(from, kAdvertised); }, true);
    Run(buddy, pacer, kAdvertised);

    const std::vector<int64_t> times = buddy.Times();
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.size(), static_cast<size_t>(kRunMs / kSpacingMs));
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], kSpacingMs) << "request " << i;
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), static_cast<int64_t>(times.size()));
}

} // namespace
} // namespace engine_test
