/*
 * Decides how a pause changes on an event and words the outcome for the log and the button.
 * NextPause stores nothing, so its caller has to keep the returned state and pass it in next time.
 */
#include "scraper/pausestate.h"

namespace scraper {

PauseStep NextPause(PauseState state, PauseEvent event) {
    switch (event) {
    case PauseEvent::ErrorPause:
        // The user's pause already holds the run; it stays the user's.
        return {state == PauseState::User ? PauseState::User : PauseState::Error, PauseSaid::Nothing};
    // Ends only an error pause; a pause the user holds outlasts it.
    case PauseEvent::ErrorOver:
        if (state == PauseState::Error)
            return {PauseState::None, PauseSaid::Resumed};
        return {state, PauseSaid::Nothing};
    case PauseEvent::Button:
        // Pressed during an error pause, the button makes it the user's, so ErrorOver no longer
        // resumes the run.
        if (state == PauseState::User)
            return {PauseState::None, PauseSaid::Resumed};
        return {PauseState::User, PauseSaid::Paused};
    case PauseEvent::Stop:
        return {PauseState::None, PauseSaid::Nothing};
    }
    return {state, PauseSaid::Nothing};
}

QString PauseLogText(PauseSaid said) {
    switch (said) {
    case PauseSaid::Paused:
        return QStringLiteral("Включаем паузу");
    case PauseSaid::Resumed:
        return QStringLiteral("Отключаем паузу, продолжаем работу");
    case PauseSaid::Nothing:
        break;
    }
    return {};
}

QString PauseButtonCaption(PauseState state) {
    return state == PauseState::User ? QStringLiteral("продолжить") : QStringLiteral("пауза");
}

} // namespace scraper
