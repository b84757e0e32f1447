// The window's arithmetic: where it opens, how small it gets and the time
// left the page bar shows.
#include "app/timeleft.h"
#include "app/windowsize.h"
#include "tests/app/apptest.h"

#include <gtest/gtest.h>

using namespace app;

namespace {

constexpr QSize kDesigned(817, 742);
constexpr QSize kLeast(817, 532);

struct PlaceCase {
    const char* name;
    QRect available;
    QMargins frame;
    QRect frameRect;
    QSize client;
};

// The designed size where it fits with the frame, else the free area's
// height less the frame (never below the least size), centred on the free area.
const PlaceCase kPlaces[] = {
    {"wide screen: designed size, centred", {0, 0, 1920, 1040}, {}, {551, 149, 817, 742}, {817, 742}},
    {"frame counted around the designed size",
     {0, 0, 1920, 1040},
     {4, 30, 4, 4},
     {547, 132, 825, 776},
     {817, 742}},
    {"laptop 1366x768 with a panel: the free area's height less the frame",
     {0, 32, 1366, 736},
     {4, 38, 4, 4},
     {270, 32, 825, 736},
     {817, 694}},
    {"1280x680 without a frame: as high as the screen",
     {0, 0, 1280, 680},
     {},
     {231, 0, 817, 680},
     {817, 680}},
    {"exactly the designed size", {0, 0, 817, 742}, {}, {0, 0, 817, 742}, {817, 742}},
    {"one pixel short", {0, 0, 817, 741}, {}, {0, 0, 817, 741}, {817, 741}},
    {"smaller than the least size: the least size, its top left in view",
     {0, 24, 800, 500},
     {2, 2, 2, 2},
     {0, 24, 821, 536},
     {817, 532}},
    {"second screen to the right", {1920, 0, 1280, 1024}, {}, {2151, 141, 817, 742}, {817, 742}},
};

TEST(WindowPlace, opensAtTheDesignedSizeWhereItFitsElseAtTheFreeArea) {
    for (const PlaceCase& c : kPlaces) {
        SCOPED_TRACE(c.name);
        const WindowPlace place = PlaceWindow(kDesigned, kLeast, c.available, c.frame);
        EXPECT_EQ(place.frame, c.frameRect);
        EXPECT_EQ(place.client, c.client);
        EXPECT_EQ(place.frame.size(), c.client.grownBy(c.frame));
    }
}

struct FrameCase {
    const char* name;
    QRect frame;
    QMargins margins;
    QRect available;
    QRect frameRect;
    QSize client;
};

// Once the real frame is known: moved in as little as it takes, smaller only
// where the free area cannot hold it, its top left inside before all.
const FrameCase kFrames[] = {
    {"inside: left as it is",
     {269, 0, 819, 751},
     {1, 20, 1, 5},
     {0, 0, 1366, 768},
     {269, 0, 819, 751},
     {817, 726}},
    {"title bar above the screen",
     {269, -20, 819, 751},
     {1, 20, 1, 5},
     {0, 0, 1366, 768},
     {269, 0, 819, 751},
     {817, 726}},
    {"title bar under a panel at the top",
     {270, 0, 819, 700},
     {1, 20, 1, 5},
     {0, 32, 1366, 736},
     {270, 32, 819, 700},
     {817, 675}},
    {"past the right and the bottom edges",
     {700, 100, 819, 751},
     {1, 20, 1, 5},
     {0, 0, 1366, 768},
     {547, 17, 819, 751},
     {817, 726}},
    {"off the left edge",
     {-30, 10, 819, 751},
     {1, 20, 1, 5},
     {0, 0, 1366, 768},
     {0, 10, 819, 751},
     {817, 726}},
    {"a frame taller than the free area: as high as it",
     {231, -40, 821, 720},
     {2, 36, 2, 4},
     {0, 0, 1280, 680},
     {231, 0, 821, 680},
     {817, 640}},
    {"the free area below the least size: the least size, its top left inside",
     {0, 0, 819, 600},
     {1, 20, 1, 5},
     {0, 24, 800, 500},
     {0, 24, 819, 557},
     {817, 532}},
    {"second screen to the right",
     {1900, -20, 819, 751},
     {1, 20, 1, 5},
     {1920, 0, 1280, 1024},
     {1920, 0, 819, 751},
     {817, 726}},
};

TEST(WindowPlace, realFrameIsMovedIntoTheFreeAreaTitleBarFirst) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.name);
        const WindowPlace place = KeepFrameInside(c.frame, c.margins, kLeast, c.available);
        EXPECT_EQ(place.frame, c.frameRect);
        EXPECT_EQ(place.client, c.client);
        EXPECT_EQ(place.frame.size(), c.client.grownBy(c.margins));
    }
}

TEST(WindowPlace, leastSizeIsWhereTheFirstStretchingPaneReachesItsNeed) {
    // The tree has 210 pixels to spare, the log pane 496: the tree decides.
    EXPECT_EQ(MinimumClientSize(kDesigned, {{302, 92}, {583, 87}}), QSize(817, 532));
    EXPECT_EQ(MinimumClientSize(kDesigned, {{583, 87}, {302, 92}}), QSize(817, 532));
    // A pane that already needs more than it has keeps the designed height.
    EXPECT_EQ(MinimumClientSize(kDesigned, {{302, 400}, {583, 87}}), kDesigned);
    EXPECT_EQ(MinimumClientSize(kDesigned, {}), kDesigned);
}

struct TimeLeftCase {
    qint64 elapsedMs;
    int pagesDone;
    qint64 itemsDone;
    qint64 itemsLeft;
    const char* expected;
};

const TimeLeftCase kTimesLeft[] = {
    {30000, 2, 50, 300, ""},                 // too few pages for a pace
    {30000, 3, 75, 0, ""},                   // nothing left
    {30000, 3, 0, 100, ""},                  // the board moved nothing on
    {3000, 3, 75, 25, "≈ 10 с"},             // 1 s: seconds in tens, rounded up
    {30000, 3, 75, 75, "≈ 30 с"},            // 30 s
    {30000, 3, 75, 76, "≈ 40 с"},            // 30.4 s
    {30000, 3, 75, 125, "≈ 50 с"},           // 50 s
    {30000, 3, 75, 127, "≈ 1 мин"},          // 50.8 s rounds up to a minute
    {30000, 3, 75, 222, "≈ 1 мин"},          // 88.8 s
    {30000, 3, 75, 225, "≈ 2 мин"},          // 90 s: half a minute rounds up
    {60000, 4, 100, 300, "≈ 3 мин"},         // 180 s
    {60000, 4, 100, 5900, "≈ 59 мин"},       // 3540 s
    {60000, 4, 100, 6000, "≈ 1 ч"},          // an hour
    {60000, 4, 100, 8000, "≈ 1 ч 20 мин"},   // 80 minutes
    {600000, 10, 250, 9700, "≈ 6 ч 28 мин"}, // a long run at 2.4 s a vacancy
};

TEST(TimeLeft, paceSoFarCarriedOverWhatIsLeft) {
    for (const TimeLeftCase& c : kTimesLeft) {
        SCOPED_TRACE(testing::Message() << c.elapsedMs << " ms, " << c.pagesDone << " pages, " << c.itemsDone
                                        << " done, " << c.itemsLeft << " left");
        EXPECT_EQ(TimeLeftText(c.elapsedMs, c.pagesDone, c.itemsDone, c.itemsLeft),
                  QString::fromUtf8(c.expected));
    }
}

// Pages of 25 of 400 vacancies, one every 2 s, a 15 s error pause before the
// fifth; a new run (the bar back at 0, or a position that falls) starts over.
TEST(TimeLeft, pageBarPaceCountsFromTheFirstPageOfTheRunPausesIncluded) {
    TPagePace pace;
    EXPECT_EQ(pace.timeLeft(400), QString());
    pace.pageShown(1000, 25);
    pace.pageShown(3000, 50);
    pace.pageShown(5000, 75);
    EXPECT_EQ(pace.timeLeft(400), QString());
    pace.pageShown(7000, 100);
    // 6 s for 75: 300 more take 24 s.
    EXPECT_EQ(pace.timeLeft(400), QStringLiteral("≈ 30 с"));
    pace.pageShown(24000, 125);
    // 23 s for 100: 275 more take 63.25 s.
    EXPECT_EQ(pace.timeLeft(400), QStringLiteral("≈ 1 мин"));
    // The maximum may change between pages; the pace stays.
    EXPECT_EQ(pace.timeLeft(1125), QStringLiteral("≈ 4 мин"));

    pace.pageShown(25000, 0);
    EXPECT_EQ(pace.timeLeft(400), QString());
    for (const auto& [ms, position] : {std::pair{30000, 25}, {31000, 50}, {32000, 75}, {33000, 100}})
        pace.pageShown(ms, position);
    EXPECT_EQ(pace.timeLeft(400), QStringLiteral("≈ 20 с"));

    // A resumed run begins at a later page: only its own pages count.
    pace.pageShown(40000, 50);
    pace.pageShown(50000, 75);
    EXPECT_EQ(pace.timeLeft(400), QString());
}

// The pace's clock stands still while the user holds the run, however often
// the pause is said to begin or end.
TEST(TimeLeft, workClockLeavesOutTheUsersPauses) {
    TWorkClock clock;
    EXPECT_EQ(clock.at(5000), 5000);
    clock.setPaused(true, 6000);
    clock.setPaused(true, 7000); // still the pause from 6 s
    EXPECT_EQ(clock.at(9000), 6000);
    clock.setPaused(false, 10000);
    clock.setPaused(false, 11000); // not paused: nothing to end
    EXPECT_EQ(clock.at(12000), 8000);
    clock.setPaused(true, 13000);
    clock.setPaused(false, 15000);
    EXPECT_EQ(clock.at(20000), 14000);
}

} // namespace
