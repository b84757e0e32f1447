#include "jobsettings.h"

#include "scraper.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

TJobSettings::TJobSettings(const TScraper& job) {
    follow(job.UseProxyCheckBox, &JobSettingsValues::useProxy);
    follow(job.ProxyEdit, &JobSettingsValues::proxyText);
    follow(job.KeyEdit, &JobSettingsValues::keyEditText);
    follow(job.IDEdit, &JobSettingsValues::idEditText);
    follow(job.PositionRadioButton, &JobSettingsValues::position);
    follow(job.CompanyRadioButton, &JobSettingsValues::company);
    follow(job.PeriodDayRadioButton, &JobSettingsValues::periodDay);
    follow(job.Period3DaysRadioButton, &JobSettingsValues::period3Days);
    follow(job.PeriodWeekRadioButton, &JobSettingsValues::periodWeek);
    follow(job.PeriodMonthRadioButton, &JobSettingsValues::periodMonth);
    follow(job.EmployerDirectRadioButton, &JobSettingsValues::employerDirect);
    follow(job.EmployerAgencyRadioButton, &JobSettingsValues::employerAgency);
    follow(job.ModeKeyRadioButton, &JobSettingsValues::modeKey);
    follow(job.ModeIDRadioButton, &JobSettingsValues::modeId);
    follow(job.LoadPhonesCheckBox, &JobSettingsValues::loadPhones);
    // The window refills its list only at START, which a running job keeps disabled.
    if (job.CheckedCatsList)
        values_.checkedCats = *job.CheckedCatsList;
}

JobSettingsValues TJobSettings::values() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

void TJobSettings::follow(QAbstractButton* button, bool JobSettingsValues::*field) {
    if (!button)
        return;
    values_.*field = button->isChecked();
    connect(button, &QAbstractButton::toggled, this, [this, field](bool checked) {
        const std::lock_guard lock(mutex_);
        values_.*field = checked;
    });
}

void TJobSettings::follow(QLineEdit* edit, QString JobSettingsValues::*field) {
    if (!edit)
        return;
    values_.*field = edit->text();
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        const std::lock_guard lock(mutex_);
        values_.*field = text;
    });
}
