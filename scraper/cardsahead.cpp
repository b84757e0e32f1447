/*
 * Decides, from counts its caller passes in, when a later listing page gets its cards asked for
 * and when one more page is wanted; it keeps no state and sends no requests.
 */
#include "scraper/cardsahead.h"

#include <algorithm>

namespace scraper {

std::optional<CardsStep> NextCardsStep(std::span<const PageAhead> pages, const CardsAheadState& state) {
    std::optional<qsizetype> room = state.room;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageAhead& page = pages[i];
        if (page.opened) {
            if (room)
                *room -= page.rows;
            continue;
        }
        // A later page's cards would be wanted after this one's: it waits.
        if (!page.read || state.waiting >= qsizetype{kWaitingPerConnection} * state.connections)
            return std::nullopt;
        // With room for 30 rows and an opened page of 25 before it, a page of 20 gets 5; overspent
        // room is clamped to 0.
        return CardsStep{i, room ? std::clamp<qsizetype>(*room, 0, page.rows) : page.rows};
    }
    return std::nullopt;
}

bool AskFurtherPage(const FurtherPagesState& state) {
    return state.failedInARow < kFailedInARowStopsLookingFurther && state.ahead < kPagesAheadWhileWaiting &&
           state.unopened < kUnopenedWhileWaiting && (!state.room || *state.room > 0);
}

} // namespace scraper
