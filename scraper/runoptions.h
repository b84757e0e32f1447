// Every option of a run, described once: its field in RunSettings, its
// control in the window, its command-line flag with its help, whether it says
// what to collect or how, its column in the store and the file the window
// remembers it in. The runner's parsing and help, the store's schema and the
// window's hand-over all walk this table, so a new option is one row here
// (and its control in the window).
#pragma once

#include "scraper/runsettings.h"

#include <QAnyStringView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace scraper {

// What an option's value is, and so how it is typed, kept and shown:
// Text a QString, Flag a bool, Number an int, Choice the chosen word (a
// QString), Lines a QStringList.
enum class OptionKind { Text, Flag, Number, Choice, Lines };

// What: says what a run collects; a resumed run collects what it did and
// refuses a new value. How: says how; a resumed run keeps the stored value
// unless it is given anew.
enum class OptionRole { What, How };

// The collection mode an option belongs to: the window enables its control
// in that mode only.
enum class Scope { Both, Query, Company };

// Where the window remembers an option.
enum class Remembered { No, InChoices, OwnFile };

// The file next to the program that holds the window's remembered choices.
inline constexpr char kChoicesFileName[] = "choices.ini";

// What the command line accepts for a text.
enum class TextRule { Any, NonEmpty, Digits };

struct OptionChoice {
    const char* word;    // on the command line and in the store
    int value;           // the enum's value
    const char* control; // the window's radio button
};

struct RunOption {
    const char* key = nullptr; // the store's column
    OptionKind kind = OptionKind::Text;
    OptionRole role = OptionRole::What;
    Scope scope = Scope::Both;
    // The window leaves its control enabled during a run, and the run follows a change.
    bool changesDuringRun = false;
    // The window's control by its name; none for a choice (each choice names
    // its own) and for a value the window sets by hand.
    const char* control = nullptr;
    // The command line: the flag (none: not given there), what its value is
    // called in the help, and the help's lines as --help shows them.
    const char* flag = nullptr;
    const char* valueName = nullptr;
    // A Flag's value when its flag is given: false for a flag that turns an option on by default off.
    bool flagGives = true;
    QStringList help = {};
    // A Flag on by default may also have a flag that turns it off, with its own help.
    const char* offFlag = nullptr;
    QStringList offHelp = {};
    TextRule textRule = TextRule::Any;
    // A Text whose flag may be repeated: each value is one item of a list,
    // the items kept one a line.
    bool repeatable = false;
    // A repeatable Text's items may also come from a file, one a line (blank
    // lines and lines starting with "#" skipped): the flag that names it.
    const char* fileFlag = nullptr;
    QStringList fileHelp = {};
    // Why one item of a repeatable Text cannot be used, or empty when it can:
    // every item must pass or the run does not start.
    QString (*itemRefusal)(const QString& item) = nullptr;
    const char* meaning = nullptr; // a Digits text: what the number is, for the refusal
    int min = 0, max = 0;          // a Number's range, on the command line and in the window
    std::vector<OptionChoice> choices = {};
    // Holds a password: the store keeps it shown ("***"), never to be
    // restored, and the window's file is the owner's alone.
    bool secret = false;
    // Whether a resumed run may take the stored value; false for one the
    // store only shows (a resumed run takes it as set now).
    bool restored = true;
    // Whether and where the window remembers it for its next start: in the
    // choices file next to the program, or in a file of its own (`file`,
    // whose format stays). An earlier program kept some choices in files of
    // their own: `file` names that one, read once into the choices file.
    Remembered remembered = Remembered::InChoices;
    const char* file = nullptr;
    QVariant (*get)(const RunSettings&) = nullptr;
    void (*set)(RunSettings&, const QVariant&) = nullptr;
};

// The table, in the order the store's columns and the window's hand-over take.
const std::vector<RunOption>& RunOptions();
// The row with this key or flag (either of a Flag's two); null when none has it.
const RunOption* RunOptionByKey(QAnyStringView key);
const RunOption* RunOptionByFlag(QAnyStringView flag);
// The row whose items this flag reads from a file; null when none.
const RunOption* RunOptionByFileFlag(QAnyStringView flag);

// The row's choice with this word or value; null when none has it.
const OptionChoice* ChoiceByWord(const RunOption& option, QStringView word);
const OptionChoice* ChoiceByValue(const RunOption& option, int value);

// The value as the store keeps it: a secret one shown, its password hidden.
QVariant StoredValue(const RunOption& option, const RunSettings& settings);

// The settings a resumed run goes with: what to collect as stored; how, as
// stored unless given anew (by key); what the store only shows, as now.
RunSettings ResumedSettings(const RunSettings& stored, const RunSettings& now,
                            const QSet<QString>& givenAnew);

// The settings of a run under way after the user changed the window's: the
// options a run follows take their new value, the others stay.
RunSettings FollowedDuringRun(const RunSettings& running, const RunSettings& now);

// The period and the employer type by word, as the command line and the store spell them.
QString PeriodWord(Period period);
QString EmployerWord(Employer employer);

} // namespace scraper
