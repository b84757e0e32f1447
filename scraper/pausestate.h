// Who holds a run: nobody, the error path for its pause, or the user. The
// pause button, an error pause, its end and a stop move between them; the
// job holds its thread while any pause holds, and only the user ends the
// user's pause (or a stop).
#pragma once

#include <QString>

namespace scraper {

enum class PauseState { None, Error, User };

enum class PauseEvent {
    ErrorPause, // a failure: the error path holds the run for its pause
    ErrorOver,  // the error pause's time is up (the window's resume timer, the runner's)
    Button,     // the pause button
    Stop,       // the stop button: a held run is let go so it can end
};

// What the log says of a step; the error pause's own line ("Включаем паузу
// на 15 секунд") is the status handler's.
enum class PauseSaid { Nothing, Paused, Resumed };

struct PauseStep {
    PauseState next;
    PauseSaid said;
    bool operator==(const PauseStep&) const = default;
};

// The pause button during the error pause makes it the user's: the run then
// waits for the user, whatever the timer does.
PauseStep NextPause(PauseState state, PauseEvent event);

// ": Включаем паузу", ": Отключаем паузу, продолжаем работу"; empty for Nothing.
QString PauseLogText(PauseSaid said);

// What the pause button offers: "продолжить" while the user's pause holds, else "пауза".
QString PauseButtonCaption(PauseState state);

} // namespace scraper
