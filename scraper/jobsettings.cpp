#include "scraper/jobsettings.h"

#include "scraper/fetcher.h"
#include "scraper/scraper.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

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

JobSettingsValues ReadSettings(const JobControlRefs& controls) {
    JobSettingsValues values;
    ForEachJobSetting([&](const auto& row) {
        if constexpr (std::decay_t<decltype(row)>::hasValue) {
            if (const auto* control = controls.*row.control)
                values.*row.value = Read(control);
        }
    });
    return values;
}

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
        if (!row.disabledWhileRunning || !InScope(controls, row.scope))
            return;
        if (auto* control = controls.*row.control)
            control->setEnabled(enabled);
    });
}

void HandOver(TScraper& job, const JobControlRefs& controls, QStringList& checkedCats,
              const QString& cityId) {
    static_cast<JobControlRefs&>(job) = controls;
    job.CheckedCatsList = &checkedCats;
    job.CityID = cityId;
}

TJobSettings::TJobSettings(const TScraper& job) : values_(ReadSettings(job)) {
    ForEachJobSetting([&](const auto& row) {
        if constexpr (std::decay_t<decltype(row)>::hasValue) {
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

JobSettingsValues TJobSettings::values() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

} // namespace scraper
