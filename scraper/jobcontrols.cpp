#include "scraper/jobcontrols.h"

#include "scraper/fetcher.h"
#include "scraper/scraper.h"

#include <QButtonGroup>
#include <QPlainTextDocumentLayout>
#include <QSpinBox>
#include <QTextDocument>

#include <initializer_list>

namespace scraper {

namespace {

// The pane is never shown, only read back: its lines are kept but never laid
// out, which would cost more than the rest of a line's way through the job.
class UnshownPaneLayout final : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

protected:
    void documentChanged(int, int, int) override {}
};

void Group(QWidget* owner, std::initializer_list<QRadioButton*> buttons) {
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* button : buttons)
        group->addButton(button);
}

} // namespace

JobControls::JobControls() : owner_(std::make_unique<QWidget>()) {
    QWidget* const owner = owner_.get();
    ForEachJobSetting([&](const auto& row) {
        using Control = std::remove_pointer_t<std::remove_reference_t<decltype(this->*row.control)>>;
        this->*row.control = new Control(owner);
    });
    LogsMemo = new QPlainTextEdit(owner);
    ProgressBar = new QProgressBar(owner);
    StagesProgressBar = new QProgressBar(owner);
    ResumeTimer = new QTimer(owner);

    Group(owner, {PositionRadioButton, CompanyRadioButton});
    Group(owner, {PeriodAllRadioButton, PeriodDayRadioButton, Period3DaysRadioButton, PeriodWeekRadioButton,
                  PeriodMonthRadioButton});
    Group(owner, {EmployerAllRadioButton, EmployerDirectRadioButton, EmployerAgencyRadioButton});
    Group(owner, {ModeKeyRadioButton, ModeIDRadioButton});

    auto* const lines = new QTextDocument(LogsMemo);
    lines->setDocumentLayout(new UnshownPaneLayout(lines));
    LogsMemo->setDocument(lines);
    // As the window's pane: no wrapping; and no undo history, which would
    // keep a copy of every line a run logs.
    LogsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    LogsMemo->setUndoRedoEnabled(false);
    ConnectionsSpinBox->setRange(1, kMaxConnections);
    ApplySettings(*this, JobSettingsValues::windowDefaults());

    // The window's resume timer: the end of an error pause.
    QObject::connect(ResumeTimer, &QTimer::timeout, owner, [this] {
        ResumeTimer->stop();
        if (job_)
            job_->ResumeRun();
    });
}

JobControls::~JobControls() = default;

void JobControls::handOver(TScraper& job, const QString& cityId) {
    HandOver(job, *this, CheckedCatsList, cityId);
    job_ = &job;
}

void JobControls::stop() {
    if (job_)
        job_->StopRun();
}

QStringList JobControls::logLines() const {
    return LogsMemo->toPlainText().split(u'\n');
}

} // namespace scraper
