/*
 * Checks the pure decision functions of CWtpInputRules that keyboard and mouse hooks consult. They
 * decide whether a key message passes, is offered or ends tracking, and whether a mouse message is
 * eaten, given state the caller keeps and passes by reference. They also decide whether a point
 * lies in a bar, whether a press closes other bars, and how a bar reacts to input outside every
 * bar. In these cases a positive lock count changes the outcome, while zero and negative counts
 * act alike.
 */
#include "toolkit/common/InputRules.h"

#include <gtest/gtest.h>

namespace {

using R = CWtpInputRules;

// kDown sets only a repeat count of one. kAltDown adds bit 0x20000000, which the case names call
// Alt's context bit. kAltRepeat adds 0x40000000 on top, which the cases treat as a repeat. kUp
// sets the top two bits.
constexpr UINT kAlt = 0x12;
constexpr UINT kF = 'F';
constexpr uint32_t kUp = 0xC0000001u;
constexpr uint32_t kDown = 0x00000001u;
constexpr uint32_t kAltDown = 0x20000001u;
constexpr uint32_t kAltRepeat = 0x60000001u;

TEST(InputRulesTest, KeyboardHookDecisions) {
    struct Case {
        const char* name;
        UINT key;
        uint32_t flags;
        int trackingLock;
        R::KeyAction expected;
    };
    // A key going up always passes. Alt with its context bit ends tracking unless the tracking
    // lock is positive; under such a lock it is offered, even when repeated.
    const Case cases[] = {
        {"a key going up passes", kF, kUp, 0, R::keyPass},
        {"Alt going up passes", kAlt, kUp | 0x20000000u, 0, R::keyPass},
        {"a plain key is offered", kF, kDown, 0, R::keyOffer},
        {"Alt without its context bit is offered", kAlt, kDown, 0, R::keyOffer},
        {"Alt alone ends tracking", kAlt, kAltDown, 0, R::keyEndTracking},
        {"Alt alone under a negative lock ends tracking", kAlt, kAltDown, -1, R::keyEndTracking},
        {"a repeated Alt passes", kAlt, kAltRepeat, 0, R::keyPass},
        {"Alt under a tracking lock is offered", kAlt, kAltDown, 1, R::keyOffer},
        {"a repeated Alt under a lock is offered", kAlt, kAltRepeat, 2, R::keyOffer},
        {"another key with Alt is offered", kF, kAltDown, 0, R::keyOffer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, R::ClassifyKey(c.key, c.flags, c.trackingLock)) << c.name;
}

// The hook's state between messages: the ignore flag of the thread and the
// process-wide last position.
class InputRulesMouseHookTest : public ::testing::Test {
protected:
    // Passes the fixture's flag and last position by reference, so each call sees what the
    // previous call in the same test left. gtest builds a fresh fixture for each test.
    BOOL Eats(R::MouseKind kind, POINT point, BOOL tracking) {
        return R::EatsMouseMessage(kind, point, tracking, m_ignore, m_last);
    }
    BOOL m_ignore = FALSE;
    POINT m_last{0, 0};
};

TEST_F(InputRulesMouseHookTest, IgnoreFlagEatsOneButtonUp) {
    m_ignore = TRUE;
    // Eating the button-up clears the flag, so only one button-up is swallowed.
    EXPECT_TRUE(Eats(R::mouseLeftUp, {5, 5}, FALSE));
    EXPECT_FALSE(m_ignore);
    EXPECT_FALSE(Eats(R::mouseLeftUp, {5, 5}, FALSE));
}

TEST_F(InputRulesMouseHookTest, PressesClearTheIgnoreFlagOnlyInTheClientArea) {
    m_ignore = TRUE;
    EXPECT_FALSE(Eats(R::mouseOtherPress, {1, 1}, FALSE));
    EXPECT_TRUE(m_ignore);
    EXPECT_FALSE(Eats(R::mouseClientPress, {1, 1}, FALSE));
    EXPECT_FALSE(m_ignore);
    EXPECT_FALSE(Eats(R::mouseLeftUp, {1, 1}, FALSE));
}

TEST_F(InputRulesMouseHookTest, MoveToTheLastPositionIsEatenOnlyWhileTracking) {
    EXPECT_FALSE(Eats(R::mouseMove, {30, 40}, TRUE));
    EXPECT_EQ(30, m_last.x);
    EXPECT_EQ(40, m_last.y);
    // The same position again is eaten while tracking, but not without tracking.
    EXPECT_TRUE(Eats(R::mouseMove, {30, 40}, TRUE));
    EXPECT_FALSE(Eats(R::mouseMove, {30, 40}, FALSE));
    // A press at the same point is no repeated move.
    EXPECT_FALSE(Eats(R::mouseClientPress, {30, 40}, TRUE));
    // A move to a new point is passed and recorded as the last position.
    EXPECT_FALSE(Eats(R::mouseMove, {31, 40}, TRUE));
    EXPECT_EQ(31, m_last.x);
}

TEST_F(InputRulesMouseHookTest, EatenButtonUpKeepsTheLastPosition) {
    m_last = {7, 8};
    m_ignore = TRUE;
    // An eaten button-up does not update the last position.
    EXPECT_TRUE(Eats(R::mouseLeftUp, {50, 60}, TRUE));
    EXPECT_EQ(7, m_last.x);
    EXPECT_EQ(8, m_last.y);
}

TEST(InputRulesTest, PointInBar) {
    struct Case {
        int answer;
        BOOL childUnderPoint;
        BOOL expected;
    };
    const Case cases[] = {
        {1, FALSE, TRUE}, {1, TRUE, TRUE},  {-2, TRUE, FALSE}, {-2, FALSE, FALSE},
        {0, TRUE, TRUE},  {0, FALSE, FALSE}, {-1, TRUE, TRUE},  {2, FALSE, FALSE},
    };
    // Answer 1 counts as inside and -2 as outside. Answers 0 and -1 count as inside only when a
    // child lies under the point. Answer 2 with no child counts as outside.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, R::IsPointInBar(c.answer, c.childUnderPoint)) << c.answer << " " << c.childUnderPoint;
}

TEST(InputRulesTest, InsideABarOnlyAPressOnALockedBarClosesTheOthers) {
    // A client press or a left button-up closes the other bars only with a positive bar lock and a
    // FALSE third argument; a move never does here.
    EXPECT_TRUE(R::ClosesUnlockedBars(R::mouseClientPress, 1, FALSE));
    EXPECT_TRUE(R::ClosesUnlockedBars(R::mouseLeftUp, 2, FALSE));
    EXPECT_FALSE(R::ClosesUnlockedBars(R::mouseClientPress, 0, FALSE));
    EXPECT_FALSE(R::ClosesUnlockedBars(R::mouseClientPress, -1, FALSE));
    EXPECT_FALSE(R::ClosesUnlockedBars(R::mouseMove, 1, FALSE));
    EXPECT_FALSE(R::ClosesUnlockedBars(R::mouseClientPress, 1, TRUE));
}

TEST(InputRulesTest, ReactionOfABarOutsideEveryBar) {
    struct Case {
        R::MouseKind kind;
        int barLock;
        int trackingLock;
        R::BarReaction expected;
    };
    const Case cases[] = {
        {R::mouseMove, 0, 0, R::barMouseMove},      {R::mouseMove, -1, 0, R::barMouseMove},
        {R::mouseMove, 1, 0, R::barNothing},        {R::mouseClientPress, 1, 1, R::barTrackLost},
        {R::mouseOtherPress, 0, 0, R::barTrackLost}, {R::mouseLeftUp, 0, 0, R::barTrackLost},
        {R::mouseLeftUp, 0, 1, R::barNothing},      {R::mouseOther, 0, 0, R::barNothing},
    };
    // Moves report barMouseMove unless the bar lock is positive. Presses report barTrackLost even
    // under locks. A left button-up loses tracking only with no tracking lock.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, R::ReactionOfBar(c.kind, c.barLock, c.trackingLock))
            << c.kind << " " << c.barLock << " " << c.trackingLock;
}

}  // namespace
