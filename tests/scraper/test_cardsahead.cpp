// Which page ahead gets its cards asked for next.
#include "scraper/cardsahead.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace scraper;

namespace {

constexpr PageAhead kCame{true, false, 25};    // read, its 25 rows' cards not asked for
constexpr PageAhead kAwaited{false, false, 0}; // its answer has not come
PageAhead Opened(qsizetype rows) {
    return {true, true, rows};
}

TEST(NextCardsStep, opensTheFirstPageThatCameWhileFewRequestsWaitWithinTheLimit) {
    const struct {
        const char* name;
        std::vector<PageAhead> pages;
        CardsAheadState state;
        std::optional<CardsStep> step;
    } cases[] = {
        {"no page ahead", {}, {8, 0, {}}, std::nullopt},
        {"the next page came", {kCame}, {8, 3, {}}, CardsStep{0, 25}},
        {"the next page is awaited", {kAwaited, kCame}, {8, 0, {}}, std::nullopt},
        // Its cards would be wanted after the awaited page's: the board's order holds.
        {"a later page came first", {Opened(25), kAwaited, kCame}, {8, 0, {}}, std::nullopt},
        {"after the pages opened", {Opened(25), Opened(10), kCame}, {8, 15, {}}, CardsStep{2, 25}},
        {"all opened", {Opened(25), Opened(25)}, {8, 0, {}}, std::nullopt},
        // Two rounds of requests wait already: enough to keep every connection busy.
        {"enough waiting at 8", {kCame}, {8, 16, {}}, std::nullopt},
        {"one short of enough at 8", {kCame}, {8, 15, {}}, CardsStep{0, 25}},
        {"enough waiting at 1", {kCame}, {1, 2, {}}, std::nullopt},
        {"one request waiting at 1", {kCame}, {1, 1, {}}, CardsStep{0, 25}},
        // A page the run keeps nothing of (known vacancies, a failed answer) opens at no cost.
        {"a page without rows", {{true, false, 0}}, {8, 0, {}}, CardsStep{0, 0}},
        // The limit counts the rows of the pages opened before.
        {"room for the whole page", {Opened(25), kCame}, {8, 0, 60}, CardsStep{1, 25}},
        {"the limit ends the run within the page", {Opened(25), kCame}, {8, 0, 40}, CardsStep{1, 15}},
        {"the limit is reached before the page", {Opened(25), kCame}, {8, 0, 25}, CardsStep{1, 0}},
        {"the limit was passed", {Opened(25), kCame}, {8, 0, 10}, CardsStep{1, 0}},
        {"no room left at all", {kCame}, {8, 0, 0}, CardsStep{0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextCardsStep(c.pages, c.state), c.step);
    }
}

// While a card waits out its pause, pages are asked for further, a couple
// at a time as they are opened, up to the horizon, the limit, and not while
// the latest answers fail.
TEST(AskFurtherPage, asksOneMoreWhileFewWaitToOpenWithinTheHorizon) {
    const struct {
        const char* name;
        FurtherPagesState state;
        bool ask;
    } cases[] = {
        {"nothing ahead", {0, 0, {}, 0}, true},
        {"one page waits to open", {3, 1, {}, 0}, true},
        {"two pages wait to open", {3, 2, {}, 0}, false},
        {"one short of the horizon", {kPagesAheadWhileWaiting - 1, 0, {}, 0}, true},
        {"at the horizon", {kPagesAheadWhileWaiting, 0, {}, 0}, false},
        {"the limit leaves rows", {3, 0, 1, 0}, true},
        {"the limit is met by the pages ahead", {3, 0, 0, 0}, false},
        {"the limit is passed", {3, 0, -20, 0}, false},
        {"the last answer failed", {3, 0, {}, 1}, true},
        {"the last two answers failed", {3, 0, {}, kFailedInARowStopsLookingFurther}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AskFurtherPage(c.state), c.ask);
    }
}

} // namespace
