#include "jobcontrols.h"

#include "scraper.h"

JobControls::JobControls() {
    for (QRadioButton* b : {&PositionRadioButton, &CompanyRadioButton})
        filterGroup_.addButton(b);
    for (QRadioButton* b : {&PeriodAllRadioButton, &PeriodDayRadioButton, &Period3DaysRadioButton,
                            &PeriodWeekRadioButton, &PeriodMonthRadioButton})
        periodGroup_.addButton(b);
    for (QRadioButton* b : {&EmployerAllRadioButton, &EmployerDirectRadioButton, &EmployerAgencyRadioButton})
        employerGroup_.addButton(b);
    for (QRadioButton* b : {&ModeKeyRadioButton, &ModeIDRadioButton})
        modeGroup_.addButton(b);
    // As the window's pane: no wrapping; and no undo history, which would
    // keep a copy of every line a run logs.
    LogsMemo.setLineWrapMode(QPlainTextEdit::NoWrap);
    LogsMemo.setUndoRedoEnabled(false);
    ModeKeyRadioButton.setChecked(true);
    PositionRadioButton.setChecked(true);
    Period3DaysRadioButton.setChecked(true);
    EmployerAllRadioButton.setChecked(true);
}

void JobControls::handOver(TScraper& job) {
    job.LogsMemo = &LogsMemo;
    job.CheckedCatsList = &CheckedCatsList;
    job.CatsTree = &CatsTree;
    job.ProgressBar = &ProgressBar;
    job.StagesProgressBar = &StagesProgressBar;
    job.StartButton = &StartButton;
    job.ResumeTimer = &ResumeTimer;
    job.UseProxyCheckBox = &UseProxyCheckBox;
    job.ProxyEdit = &ProxyEdit;
    job.PositionRadioButton = &PositionRadioButton;
    job.CompanyRadioButton = &CompanyRadioButton;
    job.PeriodAllRadioButton = &PeriodAllRadioButton;
    job.PeriodDayRadioButton = &PeriodDayRadioButton;
    job.Period3DaysRadioButton = &Period3DaysRadioButton;
    job.PeriodWeekRadioButton = &PeriodWeekRadioButton;
    job.PeriodMonthRadioButton = &PeriodMonthRadioButton;
    job.EmployerAllRadioButton = &EmployerAllRadioButton;
    job.EmployerDirectRadioButton = &EmployerDirectRadioButton;
    job.EmployerAgencyRadioButton = &EmployerAgencyRadioButton;
    job.ModeKeyRadioButton = &ModeKeyRadioButton;
    job.ModeIDRadioButton = &ModeIDRadioButton;
    job.KeyEdit = &KeyEdit;
    job.IDEdit = &IDEdit;
    job.LoadPhonesCheckBox = &LoadPhonesCheckBox;
}

QStringList JobControls::logLines() const {
    return LogsMemo.toPlainText().split(u'\n');
}
