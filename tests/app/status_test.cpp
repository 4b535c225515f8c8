// The status line: each message lives 2.6 seconds unless a newer one
// replaces it; the timer of an older message leaves a newer one alone.
#include <gtest/gtest.h>

#include <chrono>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

using namespace std::chrono_literals;
using StatusTest = StudioTest;

// The first message gets seq 1 because next_status_seq starts at 0; it is still shown at 2599 ms
// and gone at exactly 2600 ms.
TEST_F(StatusTest, AMessageClearsItselfAfterTwoPointSixSeconds) {
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("已从画廊移出", cx); });
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "已从画廊移出");
  EXPECT_EQ(state().status->seq, 1u);

  dispatcher().advance_clock(2599ms);
  EXPECT_TRUE(state().status) << "still shown just before its time";
  dispatcher().advance_clock(1ms);
  EXPECT_FALSE(state().status);
}

// The first message is set at 0 s and the second at 1 s with seq 2; the first timer carries seq 1,
// which no longer matches, so only the second timer, at 3.6 s, clears the line.
TEST_F(StatusTest, ANewerMessageOutlivesTheTimerOfTheOlderOne) {
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("first", cx); });
  dispatcher().advance_clock(1s);
  // set_status_owned draws from the same numbering as set_status.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status_owned("second", cx); });
  EXPECT_EQ(state().status->seq, 2u);

  dispatcher().advance_clock(1600ms);  // the first message's timer fires here
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "second");

  dispatcher().advance_clock(1s);  // 2.6 s after the second message
  EXPECT_FALSE(state().status);
}

// An equal text still gets seq 2, so the first timer at 2.6 s misses and the message lasts until
// 4.6 s; next_status_seq then still holds 2, the last number given, because clearing does not
// reset it.
TEST_F(StatusTest, TheSameTextTwiceStaysUntilTheSecondTimer) {
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("same", cx); });
  dispatcher().advance_clock(2s);
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("same", cx); });
  EXPECT_EQ(state().status->seq, 2u) << "a new number even for an equal text";
  dispatcher().advance_clock(600ms);
  EXPECT_TRUE(state().status);
  dispatcher().advance_clock(2s);
  EXPECT_FALSE(state().status);
  EXPECT_EQ(state().next_status_seq, 2u);
}

// on_status_timer is called by hand with seq 1: with no message it has nothing to clear, and with
// "two" at seq 2 it leaves that message alone.
TEST_F(StatusTest, ATimerForAMessageAlreadyGoneDoesNothing) {
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("one", cx); });
  act([](StudioApp& me, StudioApp::Cx&) { me.status.reset(); });
  act([](StudioApp& me, StudioApp::Cx& cx) { me.on_status_timer(1, cx); });
  EXPECT_FALSE(state().status);
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("two", cx); });
  act([](StudioApp& me, StudioApp::Cx& cx) { me.on_status_timer(1, cx); });
  EXPECT_TRUE(state().status) << "an old number never clears a newer message";
}

TEST_F(StatusTest, AMessageRedrawsTheWindow) {
  start();
  const auto frames = window().frames_drawn();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("drawn", cx); });
  EXPECT_GT(window().frames_drawn(), frames);
}

}  // namespace
}  // namespace tovani::app::testing

namespace tovani::app::testing {
namespace {

using BackgroundTaskTest = StudioTest;

// spawn_background runs the first closure as work and hands its result, here 7, to the second
// closure along with the studio; after close_studio the studio entity is gone, so the completion
// is skipped.
TEST_F(BackgroundTaskTest, ACompletionArrivingAfterTheWindowIsGoneIsDropped) {
  start();
  bool completed = false;
  bool worked = false;
  ui::WeakEntity<StudioApp> weak = studio().downgrade();
  studio().update(app(), [&](StudioApp&, StudioApp::Cx& cx) {
    cx.spawn_background(
        [&worked] {
          worked = true;
          return 7;
        },
        [&completed](StudioApp&, int, StudioApp::Cx&) { completed = true; });
  });
  close_studio();
  dispatcher().run_until_parked();
  EXPECT_TRUE(worked) << "work that started still runs to its end";
  EXPECT_FALSE(completed);
  EXPECT_FALSE(weak.upgrade());
}

// After the window closes, the 2.6 s status timer leaves nothing pending once 3 s have passed.
TEST_F(BackgroundTaskTest, AStatusTimerAfterTheWindowIsGoneDoesNothing) {
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_status("bye", cx); });
  close_studio();
  dispatcher().advance_clock(std::chrono::seconds(3));
  EXPECT_EQ(dispatcher().pending_timers(), 0u);
}

}  // namespace
}  // namespace tovani::app::testing
