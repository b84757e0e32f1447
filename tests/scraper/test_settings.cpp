// The job's settings table walked row by row: every row's control handed to
// the job, followed for the worker, set from values as the runner sets it, and
// disabled by a run as its row says.
#include "scraper/jobcontrols.h"
#include "scraper/jobsettings.h"
#include "scraper/scraper.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace scraper;

namespace {

// A job that is handed the controls but never started.
class JobSettingsTable : public testing::Test {
protected:
    void SetUp() override {
        controls.CheckedCatsList = {QStringLiteral("Продажи=5"), QStringLiteral("17")};
        job = TScraper::Create();
        controls.handOver(*job, QStringLiteral("77"));
    }
    void TearDown() override { delete job.data(); }

    // What the worker should read: the controls as they are, with the
    // categories and the city handed over.
    JobSettingsValues shown() const {
        JobSettingsValues values = ReadSettings(controls);
        values.checkedCats = controls.CheckedCatsList;
        values.cityId = QStringLiteral("77");
        return values;
    }

    JobControls controls;
    QPointer<TScraper> job;
};

TEST_F(JobSettingsTable, everyRowsControlIsHandedOverWithTheCategoriesAndTheCity) {
    int rows = 0;
    ForEachJobSetting([&](const auto& row) {
        SCOPED_TRACE(rows++);
        EXPECT_NE(controls.*row.control, nullptr);
        EXPECT_EQ((*job).*row.control, controls.*row.control);
    });
    EXPECT_EQ(rows, int(std::tuple_size_v<std::decay_t<decltype(kJobSettings)>>));
    EXPECT_EQ(job->LogsMemo, controls.LogsMemo);
    EXPECT_EQ(job->ProgressBar, controls.ProgressBar);
    EXPECT_EQ(job->StagesProgressBar, controls.StagesProgressBar);
    EXPECT_EQ(job->ResumeTimer, controls.ResumeTimer);
    EXPECT_EQ(job->CheckedCatsList, &controls.CheckedCatsList);
    EXPECT_EQ(job->CityID, QStringLiteral("77"));
}

// A row whose control is not followed would leave the worker reading its
// first value for the whole run.
TEST_F(JobSettingsTable, theWorkersCopyFollowsEveryRowsControl) {
    const TJobSettings settings(*job);
    JobSettingsValues expected = JobSettingsValues::windowDefaults();
    expected.checkedCats = controls.CheckedCatsList;
    expected.cityId = QStringLiteral("77");
    EXPECT_EQ(settings.values(), expected);

    int rows = 0;
    ForEachJobSetting([&](const auto& row) {
        if constexpr (std::decay_t<decltype(row)>::hasValue) {
            SCOPED_TRACE(rows);
            JobSettingsValues changed = ReadSettings(controls);
            using Value = std::decay_t<decltype(changed.*row.value)>;
            if constexpr (std::is_same_v<Value, bool>)
                changed.*row.value = !(changed.*row.value);
            else if constexpr (std::is_same_v<Value, int>)
                changed.*row.value = changed.*row.value % 3 + 1;
            else
                changed.*row.value = QStringLiteral("text of row %1").arg(rows);
            ApplySettings(controls, changed);
            EXPECT_EQ(settings.values(), shown());
            // A checked radio button cannot be unchecked by itself; every other change shows.
            if constexpr (!std::is_same_v<Value, bool>) {
                EXPECT_EQ(settings.values().*row.value, changed.*row.value);
            }
        }
        ++rows;
    });
}

TEST_F(JobSettingsTable, valuesSetThroughTheControlsReadBackTheSame) {
    JobSettingsValues values;
    values.useProxy = true;
    values.proxyText = QStringLiteral("10.0.0.1:3128");
    values.keyEditText = QStringLiteral(" кассир ");
    values.idEditText = QStringLiteral("12345");
    values.company = true;
    values.periodWeek = true;
    values.employerAgency = true;
    values.modeId = true;
    values.loadPhones = true;
    values.connections = 7;
    ApplySettings(controls, values);
    EXPECT_EQ(ReadSettings(controls), values);
    ApplySettings(controls, JobSettingsValues::windowDefaults());
    EXPECT_EQ(ReadSettings(controls), JobSettingsValues::windowDefaults());
}

TEST_F(JobSettingsTable, aRunDisablesTheRowsItLocksInTheModeItRunsInAndGivesThemBack) {
    for (const bool queryMode : {true, false}) {
        SCOPED_TRACE(queryMode ? "query mode" : "company mode");
        (queryMode ? controls.ModeKeyRadioButton : controls.ModeIDRadioButton)->setChecked(true);
        job->CursorHourGlass = true;
        job->SyncSetBusy();
        int rows = 0;
        ForEachJobSetting([&](const auto& row) {
            SCOPED_TRACE(rows++);
            const bool inMode = row.scope == Scope::Both || (row.scope == Scope::Query) == queryMode;
            EXPECT_EQ((controls.*row.control)->isEnabled(), !(row.disabledWhileRunning && inMode));
        });
        job->CursorHourGlass = false;
        job->SyncSetBusy();
        ForEachJobSetting([&](const auto& row) { EXPECT_TRUE((controls.*row.control)->isEnabled()); });
    }
}

} // namespace

namespace {

// The period and employer words set one button each and read back the same;
// a word that is none of them sets the window's default.
TEST(SettingWords, periodAndEmployerByWord) {
    for (const char* word : {"all", "day", "3days", "week", "month"}) {
        scraper::JobSettingsValues v;
        scraper::SetPeriod(v, QString::fromLatin1(word));
        EXPECT_EQ(scraper::PeriodWord(v), word);
        EXPECT_EQ(v.periodAll + v.periodDay + v.period3Days + v.periodWeek + v.periodMonth, 1) << word;
    }
    for (const char* word : {"all", "direct", "agency"}) {
        scraper::JobSettingsValues v;
        scraper::SetEmployer(v, QString::fromLatin1(word));
        EXPECT_EQ(scraper::EmployerWord(v), word);
        EXPECT_EQ(v.employerAll + v.employerDirect + v.employerAgency, 1) << word;
    }
    const scraper::JobSettingsValues defaults = scraper::JobSettingsValues::windowDefaults();
    scraper::JobSettingsValues v = defaults;
    v.periodMonth = true;
    v.employerAgency = true;
    scraper::SetPeriod(v, u"fortnight");
    scraper::SetEmployer(v, u"");
    EXPECT_EQ(scraper::PeriodWord(v), scraper::PeriodWord(defaults));
    EXPECT_EQ(scraper::EmployerWord(v), scraper::EmployerWord(defaults));
    EXPECT_FALSE(v.periodMonth);
    EXPECT_FALSE(v.employerAgency);
}

} // namespace
