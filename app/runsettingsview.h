// The window's side of the options table: its controls, found by the names
// the table gives, read into a run's settings and set from them, enabled by
// mode and during a run, and remembered next to the program.
#pragma once

#include "scraper/runoptions.h"
#include "scraper/runsettings.h"

#include <QString>

#include <functional>

class QObject;
class QSettings;
class QWidget;

namespace app {

// Gives the number controls the range their rows allow.
void SetRanges(QWidget& form);

// The settings the controls hold. Options without a control (the categories,
// the city) keep their defaults: the window sets them by hand.
scraper::RunSettings ReadRunSettings(const QWidget& form);

// Sets the controls as a user would. Options without a control are left alone.
void ShowRunSettings(QWidget& form, const scraper::RunSettings& settings);

// The mode switch: every control of one mode enabled in that mode only.
void EnableForMode(QWidget& form, scraper::Mode mode);

// The busy state of a run: the controls of the options a run does not
// follow, those of one mode only while that mode is chosen.
void SetRunControlsEnabled(QWidget& form, bool enabled);

// Calls changed whenever the user changes a control of the table.
void FollowRunSettings(QWidget& form, QObject* context, const std::function<void()>& changed);

// The remembered options' controls set from the choices file (an earlier
// program's file of a choice read once into it and removed) or from their own
// files in dir; signals held. The categories' tree is the window's to restore.
void RestoreRemembered(QWidget& form, const QString& dir, QSettings& choices);

// Writes every choice the choices file remembers, as the controls hold it now.
void RememberChoices(const QWidget& form, QSettings& choices);

// Writes an option remembered in a file of its own (the proxy) into it, in
// dir. Raises lib::Failure when the file cannot be written.
void Remember(const QWidget& form, const scraper::RunOption& option, const QString& dir);

} // namespace app
