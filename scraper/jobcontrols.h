// A job's controls without a window: what the command-line runner and the
// tests hand to a job. Never shown; the radio buttons form the window's groups.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

class TScraper;

struct JobControls {
    QPlainTextEdit LogsMemo;
    QProgressBar ProgressBar, StagesProgressBar;
    QPushButton StartButton;
    QTreeWidget CatsTree;
    QTimer ResumeTimer;
    QStringList CheckedCatsList;
    QCheckBox UseProxyCheckBox, LoadPhonesCheckBox;
    QLineEdit ProxyEdit, KeyEdit, IDEdit;
    QRadioButton PositionRadioButton, CompanyRadioButton;
    QRadioButton PeriodAllRadioButton, PeriodDayRadioButton, Period3DaysRadioButton, PeriodWeekRadioButton,
        PeriodMonthRadioButton;
    QRadioButton EmployerAllRadioButton, EmployerDirectRadioButton, EmployerAgencyRadioButton;
    QRadioButton ModeKeyRadioButton, ModeIDRadioButton;

    // The window's defaults: query mode, title filter, three days, all employers.
    JobControls();
    JobControls(const JobControls&) = delete;
    JobControls& operator=(const JobControls&) = delete;

    // Hands every control to the job, as the window's START does.
    void handOver(TScraper& job);

    // The pane's lines, for a caller that reads the log.
    QStringList logLines() const;

private:
    QButtonGroup filterGroup_, periodGroup_, employerGroup_, modeGroup_;
};
