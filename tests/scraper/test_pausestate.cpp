// Who holds a run, step by step: the pause button during the error pause makes
// the pause the user's, and only the user (or a stop) ends that.
#include "scraper/pausestate.h"

#include <gtest/gtest.h>

using namespace scraper;

namespace {

struct PauseCase {
    const char* name;
    PauseState state;
    PauseEvent event;
    PauseStep step;
};

const PauseCase kPauseCases[] = {
    {"runningFailurePausesForTheError",
     PauseState::None,
     PauseEvent::ErrorPause,
     {PauseState::Error, PauseSaid::Nothing}},
    {"runningTimerDoesNothing",
     PauseState::None,
     PauseEvent::ErrorOver,
     {PauseState::None, PauseSaid::Nothing}},
    {"runningButtonPauses", PauseState::None, PauseEvent::Button, {PauseState::User, PauseSaid::Paused}},
    {"runningStopLeavesItRunning",
     PauseState::None,
     PauseEvent::Stop,
     {PauseState::None, PauseSaid::Nothing}},
    {"errorPauseTimerResumes",
     PauseState::Error,
     PauseEvent::ErrorOver,
     {PauseState::None, PauseSaid::Resumed}},
    {"errorPauseButtonMakesItTheUsers",
     PauseState::Error,
     PauseEvent::Button,
     {PauseState::User, PauseSaid::Paused}},
    {"errorPauseStopLetsGo", PauseState::Error, PauseEvent::Stop, {PauseState::None, PauseSaid::Nothing}},
    {"errorPauseAnotherFailureKeepsIt",
     PauseState::Error,
     PauseEvent::ErrorPause,
     {PauseState::Error, PauseSaid::Nothing}},
    {"usersPauseTimerDoesNotEndIt",
     PauseState::User,
     PauseEvent::ErrorOver,
     {PauseState::User, PauseSaid::Nothing}},
    {"usersPauseFailureKeepsItTheUsers",
     PauseState::User,
     PauseEvent::ErrorPause,
     {PauseState::User, PauseSaid::Nothing}},
    {"usersPauseButtonResumes", PauseState::User, PauseEvent::Button, {PauseState::None, PauseSaid::Resumed}},
    {"usersPauseStopLetsGo", PauseState::User, PauseEvent::Stop, {PauseState::None, PauseSaid::Nothing}},
};

class PauseSteps : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseSteps, moveAsTheButtonsAndTheErrorPathSay) {
    const PauseCase& c = GetParam();
    EXPECT_EQ(NextPause(c.state, c.event), c.step);
}

INSTANTIATE_TEST_SUITE_P(Pause, PauseSteps, ::testing::ValuesIn(kPauseCases),
                         [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// The button offers what a press does; the log says what it did.
TEST(PauseTexts, captionFollowsTheStateAndTheLogTheStep) {
    EXPECT_EQ(PauseButtonCaption(PauseState::None), QStringLiteral("пауза"));
    EXPECT_EQ(PauseButtonCaption(PauseState::Error), QStringLiteral("пауза"));
    EXPECT_EQ(PauseButtonCaption(PauseState::User), QStringLiteral("продолжить"));
    EXPECT_EQ(PauseLogText(PauseSaid::Paused), QStringLiteral("Включаем паузу"));
    EXPECT_EQ(PauseLogText(PauseSaid::Resumed), QStringLiteral("Отключаем паузу, продолжаем работу"));
    EXPECT_TRUE(PauseLogText(PauseSaid::Nothing).isEmpty());
}

} // namespace
