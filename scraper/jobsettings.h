// A job's settings, described once: which of the window's controls holds
// each, where the worker's copy keeps its value, which mode it belongs to and
// whether a run disables it. The hand-over, the worker's copy, the busy state,
// the window's mode switch and the runner all walk the same table, so a new
// option is one row here (and its control in the window).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class TScraper;

namespace scraper {

// The window's controls that a job is handed, by their names in the window.
// The window has them as its own fields, JobControls makes hidden ones for
// the runner and the tests, and the job keeps them; none of these owns them.
struct JobControlRefs {
    // Shown by the job (UI thread only).
    QPlainTextEdit* LogsMemo = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QProgressBar* StagesProgressBar = nullptr;
    QTimer* ResumeTimer = nullptr;
    // Settings and the controls a run disables (the table below).
    QTreeWidget* CatsTree = nullptr;
    QPushButton* StartButton = nullptr;
    QCheckBox* UseProxyCheckBox = nullptr;
    QLineEdit* ProxyEdit = nullptr;
    QRadioButton* PositionRadioButton = nullptr;
    QRadioButton* CompanyRadioButton = nullptr;
    QRadioButton* PeriodAllRadioButton = nullptr;
    QRadioButton* PeriodDayRadioButton = nullptr;
    QRadioButton* Period3DaysRadioButton = nullptr;
    QRadioButton* PeriodWeekRadioButton = nullptr;
    QRadioButton* PeriodMonthRadioButton = nullptr;
    QRadioButton* EmployerAllRadioButton = nullptr;
    QRadioButton* EmployerDirectRadioButton = nullptr;
    QRadioButton* EmployerAgencyRadioButton = nullptr;
    QRadioButton* ModeKeyRadioButton = nullptr;
    QRadioButton* ModeIDRadioButton = nullptr;
    QLineEdit* KeyEdit = nullptr;
    QLineEdit* IDEdit = nullptr;
    QCheckBox* LoadPhonesCheckBox = nullptr;
    QSpinBox* ConnectionsSpinBox = nullptr; // requests in flight at once
    QCheckBox* OnlyNewCheckBox = nullptr;   // skip vacancies the store has from earlier runs
};

// The settings' values as the worker reads them. All false and empty by
// default, which is no mode and no restriction, with one request in flight;
// the window's defaults are windowDefaults().
struct JobSettingsValues {
    bool useProxy = false;
    QString proxyText;
    QString keyEditText; // as typed
    QString idEditText;  // as typed
    bool position = false, company = false;
    bool periodAll = false, periodDay = false, period3Days = false, periodWeek = false, periodMonth = false;
    bool employerAll = false, employerDirect = false, employerAgency = false;
    bool modeKey = false, modeId = false;
    bool loadPhones = false;
    int connections = 1; // requests in flight at once, 1 to kMaxConnections
    bool onlyNew = false;
    // Not controls: copied at the hand-over.
    QStringList checkedCats; // lines of name=code
    QString cityId;

    // Query mode, title filter, three days, all employers, kDefaultConnections.
    static JobSettingsValues windowDefaults();
    bool operator==(const JobSettingsValues&) const = default;
};

// Which collection mode a control belongs to: the mode switch enables it
// only in that mode, and a run disables it (when it does) only in that mode.
enum class Scope { Both, Query, Company };

// One row: the control, its value in JobSettingsValues (std::monostate for a
// control the worker never reads), its mode, and whether a run disables it.
template <class Control, class Value = std::monostate> struct JobSetting {
    Control* JobControlRefs::*control;
    Value JobSettingsValues::*value;
    Scope scope;
    bool disabledWhileRunning;

    static constexpr bool hasValue = !std::is_same_v<Value, std::monostate>;
};
template <class Control, class Value>
JobSetting(Control* JobControlRefs::*, Value JobSettingsValues::*, Scope, bool) -> JobSetting<Control, Value>;

inline constexpr auto kJobSettings = std::make_tuple(
    JobSetting{&JobControlRefs::UseProxyCheckBox, &JobSettingsValues::useProxy, Scope::Both, true},
    JobSetting{&JobControlRefs::ProxyEdit, &JobSettingsValues::proxyText, Scope::Both, true},
    JobSetting{&JobControlRefs::KeyEdit, &JobSettingsValues::keyEditText, Scope::Query, true},
    JobSetting{&JobControlRefs::IDEdit, &JobSettingsValues::idEditText, Scope::Company, true},
    JobSetting{&JobControlRefs::PositionRadioButton, &JobSettingsValues::position, Scope::Query, false},
    JobSetting{&JobControlRefs::CompanyRadioButton, &JobSettingsValues::company, Scope::Query, false},
    JobSetting{&JobControlRefs::PeriodAllRadioButton, &JobSettingsValues::periodAll, Scope::Query, false},
    JobSetting{&JobControlRefs::PeriodDayRadioButton, &JobSettingsValues::periodDay, Scope::Query, false},
    JobSetting{&JobControlRefs::Period3DaysRadioButton, &JobSettingsValues::period3Days, Scope::Query, false},
    JobSetting{&JobControlRefs::PeriodWeekRadioButton, &JobSettingsValues::periodWeek, Scope::Query, false},
    JobSetting{&JobControlRefs::PeriodMonthRadioButton, &JobSettingsValues::periodMonth, Scope::Query, false},
    JobSetting{&JobControlRefs::EmployerAllRadioButton, &JobSettingsValues::employerAll, Scope::Query, false},
    JobSetting{&JobControlRefs::EmployerDirectRadioButton, &JobSettingsValues::employerDirect, Scope::Query,
               false},
    JobSetting{&JobControlRefs::EmployerAgencyRadioButton, &JobSettingsValues::employerAgency, Scope::Query,
               false},
    JobSetting{&JobControlRefs::ModeKeyRadioButton, &JobSettingsValues::modeKey, Scope::Both, false},
    JobSetting{&JobControlRefs::ModeIDRadioButton, &JobSettingsValues::modeId, Scope::Both, false},
    JobSetting{&JobControlRefs::LoadPhonesCheckBox, &JobSettingsValues::loadPhones, Scope::Both, true},
    JobSetting{&JobControlRefs::ConnectionsSpinBox, &JobSettingsValues::connections, Scope::Both, true},
    JobSetting{&JobControlRefs::OnlyNewCheckBox, &JobSettingsValues::onlyNew, Scope::Both, true},
    JobSetting<QTreeWidget>{&JobControlRefs::CatsTree, nullptr, Scope::Query, true},
    JobSetting<QPushButton>{&JobControlRefs::StartButton, nullptr, Scope::Both, true});

// Calls f with every row of the table, in order.
template <class F> void ForEachJobSetting(F&& f) {
    std::apply([&f](const auto&... row) { (f(row), ...); }, kJobSettings);
}

namespace detail {

// How many members an aggregate has: the most initialisers it takes.
struct AnyMember {
    template <class T> operator T() const;
};
template <class T, std::size_t... I> constexpr bool takesInitialisers(std::index_sequence<I...>) {
    return requires {
        T{(void(I), AnyMember{})...};
    };
}
template <class T, std::size_t N = 0> constexpr std::size_t memberCount() {
    if constexpr (!takesInitialisers<T>(std::make_index_sequence<N + 1>()))
        return N;
    else
        return memberCount<T, N + 1>();
}

template <class... Rows> constexpr std::size_t valueRows(const std::tuple<Rows...>&) {
    return (std::size_t{0} + ... + (Rows::hasValue ? 1 : 0));
}

} // namespace detail

// A value without its row would never be set by the runner nor followed for the worker.
static_assert(detail::memberCount<JobSettingsValues>() == detail::valueRows(kJobSettings) + 2,
              "every member of JobSettingsValues but checkedCats and cityId needs its row in kJobSettings");

// The period and the employer type by word, as the runner's options and the
// store spell them: "all", "day", "3days", "week", "month" and "all",
// "direct", "agency". A word that is none of them sets the window's default.
QString PeriodWord(const JobSettingsValues& values);
void SetPeriod(JobSettingsValues& values, QStringView word);
QString EmployerWord(const JobSettingsValues& values);
void SetEmployer(JobSettingsValues& values, QStringView word);

// The controls' present values. UI thread.
JobSettingsValues ReadSettings(const JobControlRefs& controls);

// Sets the controls to the values, as a user would: the runner's options and
// the tests go through this. UI thread.
void ApplySettings(const JobControlRefs& controls, const JobSettingsValues& values);

// The mode switch: every control of one mode enabled in that mode only. UI thread.
void EnableForMode(const JobControlRefs& controls, bool queryMode, bool companyMode);

// The busy state of a run: the rows a run disables, those of one mode only
// while that mode is checked. UI thread.
void SetRunControlsEnabled(const JobControlRefs& controls, bool enabled);

// What START hands a new job before its thread starts: the controls, the
// window's list of checked categories and the chosen city. The window, the
// runner and the tests all hand over through this.
void HandOver(TScraper& job, const JobControlRefs& controls, QStringList& checkedCats, const QString& cityId);

// A copy of the settings that the worker may read at any moment. It lives on
// the UI thread and follows the controls' change signals, so a read costs a
// lock and no round trip to the UI thread, and a change applies at the next read.
class TJobSettings final : public QObject {
    Q_OBJECT

public:
    // Takes the present state of the job's controls and follows them. UI thread.
    explicit TJobSettings(const TScraper& job);

    JobSettingsValues values() const;

private:
    mutable std::mutex mutex_;
    JobSettingsValues values_;
};

} // namespace scraper
