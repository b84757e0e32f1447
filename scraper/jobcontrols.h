// A job's controls without a window: what the command-line runner and the
// tests hand to a job. Never shown; the radio buttons form the window's
// groups, and it plays the window's part in a run: the resume timer and the
// stop button.
#pragma once

#include "scraper/jobsettings.h"

// Complete types for those who set and read the controls.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

class TScraper;

namespace scraper {

class JobControls final : public JobControlRefs {
public:
    // The window's defaults (JobSettingsValues::windowDefaults()).
    JobControls();
    ~JobControls();
    JobControls(const JobControls&) = delete;
    JobControls& operator=(const JobControls&) = delete;

    // Hands every control, the category list and the city to the job, as the
    // window's START does, and plays the window's part for it from now on.
    void handOver(TScraper& job, const QString& cityId = {});

    // The stop button.
    void stop();

    // The pane's lines, for a caller that reads the log.
    QStringList logLines() const;

    QStringList CheckedCatsList;

private:
    std::unique_ptr<QWidget> owner_;
    QPointer<TScraper> job_;
};

} // namespace scraper
