#include "jobcontrols.h"

#include "scraper.h"

#include <QPlainTextDocumentLayout>
#include <QTextDocument>

namespace {

// The pane is never shown, only read back: its lines are kept but never laid
// out, which would cost more than the rest of a line's way through the job.
class UnshownPaneLayout final : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

protected:
    void documentChanged(int, int, int) override {}
};

} // namespace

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
    auto* const lines = new QTextDocument(&LogsMemo);
    lines->setDocumentLayout(new UnshownPaneLayout(lines));
    LogsMemo.setDocument(lines);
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
