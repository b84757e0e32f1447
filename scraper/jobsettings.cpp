/*
 * Moves a job's settings between controls and plain values by walking the settings table, with the
 * Read, Write or Follow overload picked by each row's control type. Period and employer flags also
 * translate to and from words. The hand-over fills in the job's controls, category list and city;
 * a TJobSettings must be built from the job after that, since it reads them once and from then on
 * only follows the controls' change signals. Its mutex guards the copy that another thread may
 * read.
 */
#include "scraper/jobsettings.h"

#include "scraper/fetcher.h"
#include "scraper/scraper.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>

namespace scraper {

namespace {

bool Read(const QAbstractButton* button) {
    return button->isChecked();
}
QString Read(const QLineEdit* edit) {
    return edit->text();
}
int Read(const QSpinBox* box) {
    return box->value();
}

// Writing false to a radio button does nothing, so a group whose values are all false keeps the
// choice it had.
void Write(QAbstractButton* button, bool checked) {
    // A radio button is set by checking it; its group unchecks the others.
    if (checked || !button->autoExclusive())
        button->setChecked(checked);
}
void Write(QLineEdit* edit, const QString& text) {
    edit->setText(text);
}
void Write(QSpinBox* box, int value) {
    box->setValue(value);
}

// Calls set(value) now and whenever the user changes the control.
template <class Set> void Follow(QAbstractButton* button, QObject* context, Set set) {
    QObject::connect(button, &QAbstractButton::toggled, context, set);
}
template <class Set> void Follow(QLineEdit* edit, QObject* context, Set set) {
    QObject::connect(edit, &QLineEdit::textChanged, context, set);
}
template <class Set> void Follow(QSpinBox* box, QObject* context, Set set) {
    QObject::connect(box, &QSpinBox::valueChanged, context, set);
}

// A null mode button counts as unchecked, which puts its mode's rows out of scope.
bool InScope(const JobControlRefs& controls, Scope scope) {
    switch (scope) {
    case Scope::Both:
        return true;
    case Scope::Query:
        return controls.ModeKeyRadioButton && controls.ModeKeyRadioButton->isChecked();
    case Scope::Company:
        return controls.ModeIDRadioButton && controls.ModeIDRadioButton->isChecked();
    }
    return false;
}

} // namespace

JobSettingsValues JobSettingsValues::windowDefaults() {
    JobSettingsValues values;
    values.modeKey = true;
    values.position = true;
    values.period3Days = true;
    values.employerAll = true;
    values.connections = kDefaultConnections;
    return values;
}

namespace {

// The words and the value each sets, the window's default first.
struct Choice {
    QStringView word;
    bool JobSettingsValues::*value;
};
constexpr Choice kPeriods[] = {{u"3days", &JobSettingsValues::period3Days},
                               {u"all", &JobSettingsValues::periodAll},
                               {u"day", &JobSettingsValues::periodDay},
                               {u"week", &JobSettingsValues::periodWeek},
                               {u"month", &JobSettingsValues::periodMonth}};
constexpr Choice kEmployers[] = {{u"all", &JobSettingsValues::employerAll},
                                 {u"direct", &JobSettingsValues::employerDirect},
                                 {u"agency", &JobSettingsValues::employerAgency}};

template <std::size_t N> QString WordOf(const JobSettingsValues& values, const Choice (&choices)[N]) {
    // The first flag set in table order wins: with periodAll and periodDay both true the word is
    // "all", and with no period flag set it is "3days".
    for (const Choice& choice : choices)
        if (values.*choice.value)
            return choice.word.toString();
    return choices[0].word.toString();
}

template <std::size_t N>
void Choose(JobSettingsValues& values, QStringView word, const Choice (&choices)[N]) {
    const auto* chosen = std::find_if(std::begin(choices), std::end(choices),
                                      [&](const Choice& choice) { return choice.word == word; });
    // The match is case-sensitive, so "Week" is unknown and ends up setting period3Days.
    if (chosen == std::end(choices))
        chosen = std::begin(choices);
    // Rows are told apart by address, so exactly one flag ends up true and any earlier choice is
    // cleared.
    for (const Choice& choice : choices)
        values.*choice.value = &choice == chosen;
}

} // namespace

QString PeriodWord(const JobSettingsValues& values) {
    return WordOf(values, kPeriods);
}

void SetPeriod(JobSettingsValues& values, QStringView word) {
    Choose(values, word, kPeriods);
}

QString EmployerWord(const JobSettingsValues& values) {
    return WordOf(values, kEmployers);
}

void SetEmployer(JobSettingsValues& values, QStringView word) {
    Choose(values, word, kEmployers);
}

// A null control leaves its value at the struct's default, such as one connection; checkedCats and
// cityId have no row and stay empty.
JobSettingsValues ReadSettings(const JobControlRefs& controls) {
    JobSettingsValues values;
    ForEachJobSetting([&](const auto& row) {
        // The category tree and the start button have no Read overload, so their branch has to be
        // discarded at compile time.
        if constexpr (std::decay_t<decltype(row)>::hasValue) {
            if (const auto* control = controls.*row.control)
                values.*row.value = Read(control);
        }
    });
    return values;
}

// The setters emit change signals, so a TJobSettings already following these controls takes over
// the new values.
void ApplySettings(const JobControlRefs& controls, const JobSettingsValues& values) {
    ForEachJobSetting([&](const auto& row) {
        if constexpr (std::decay_t<decltype(row)>::hasValue) {
            if (auto* control = controls.*row.control)
                Write(control, values.*row.value);
        }
    });
}

void EnableForMode(const JobControlRefs& controls, bool queryMode, bool companyMode) {
    ForEachJobSetting([&](const auto& row) {
        if (row.scope == Scope::Both)
            return;
        if (auto* control = controls.*row.control)
            control->setEnabled(row.scope == Scope::Query ? queryMode : companyMode);
    });
}

void SetRunControlsEnabled(const JobControlRefs& controls, bool enabled) {
    ForEachJobSetting([&](const auto& row) {
        // With company mode checked, a call reaches IDEdit but leaves KeyEdit as the mode switch
        // set it.
        if (!row.disabledWhileRunning || !InScope(controls, row.scope))
            return;
        if (auto* control = controls.*row.control)
            control->setEnabled(enabled);
    });
}

void HandOver(TScraper& job, const JobControlRefs& controls, QStringList& checkedCats,
              const QString& cityId) {
    // Only the pointers are copied, so the controls must outlive the job's use of them.
    static_cast<JobControlRefs&>(job) = controls;
    // The list is kept by address and must stay alive until the job's settings have copied it.
    job.CheckedCatsList = &checkedCats;
    job.CityID = cityId;
}

TJobSettings::TJobSettings(const TScraper& job) : values_(ReadSettings(job)) {
    ForEachJobSetting([&](const auto& row) {
        if constexpr (std::decay_t<decltype(row)>::hasValue) {
            // The member pointer is captured by value, and the connection ends when this object is
            // destroyed.
            if (auto* control = job.*row.control)
                Follow(control, this, [this, field = row.value](const auto& value) {
                    const std::lock_guard lock(mutex_);
                    values_.*field = value;
                });
        }
    });
    // The window refills its list only at START, which a running job keeps disabled.
    if (job.CheckedCatsList)
        values_.checkedCats = *job.CheckedCatsList;
    values_.cityId = job.CityID;
}

// The copy is made under the lock, so the caller can read its result without holding the mutex.
JobSettingsValues TJobSettings::values() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

} // namespace scraper
