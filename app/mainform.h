// The program's one window: its controls, the start-up sequence, the mode
// switch, the category tree, the city lookup and the control of a run.
#pragma once

#include "scraper/citylookup.h"
#include "scraper/runsettings.h"
#include "store/vacancystore.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QCompleter;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;
class QTimer;
class QTreeWidget;
class TScraper;

namespace app {

class TAnchors;
using scraper::CityItem;

// The first line of the log pane, the only one without date and time.
inline const QString kGreeting = QStringLiteral("Спасибо, что пользуетесь парсером от сервиса Velmarko!");
inline const QString kNoCityMessage =
    QStringLiteral("Задайте город/регион для фильтрации или отключите фильтрацию");
// The proxy field's hint while it is empty: the forms it takes.
inline const QString kProxyForms = QStringLiteral("хост:порт, логин:пароль@хост:порт, socks5://хост:порт");

} // namespace app

// The window is an adapter over the run: it fills the run's settings from its
// controls (through the options table, which names them), follows the
// changes a run takes during its course, and shows what the run reports.
class TMainForm final : public QWidget {
    Q_OBJECT

public:
    // programDir holds the program's files (catalogue, choices, proxy, board
    // settings, results, logs) and ends with a separator; empty means the
    // executable's folder.
    explicit TMainForm(const QString& programDir = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Set when a start-up check refused to run: the program then ends with code 0.
    bool StartupRejected() const { return startupRejected_; }
    // Set once the start-up has ended, the offer to continue a run included.
    bool StartupDone() const { return startupDone_; }
    // The current job while its thread has not ended, else null.
    TScraper* RunningScraper() const;

    // Controls, owned by the window through their parents.
    QPlainTextEdit* LogsMemo;
    QProgressBar* ProgressBar;
    QProgressBar* StagesProgressBar;
    QTimer* ResumeTimer;
    QTreeWidget* CatsTree;
    QPushButton* StartButton;
    QCheckBox* UseProxyCheckBox;
    QLineEdit* ProxyEdit;
    QRadioButton* PositionRadioButton;
    QRadioButton* CompanyRadioButton;
    QRadioButton* PeriodAllRadioButton;
    QRadioButton* PeriodDayRadioButton;
    QRadioButton* Period3DaysRadioButton;
    QRadioButton* PeriodWeekRadioButton;
    QRadioButton* PeriodMonthRadioButton;
    QRadioButton* EmployerAllRadioButton;
    QRadioButton* EmployerDirectRadioButton;
    QRadioButton* EmployerAgencyRadioButton;
    QRadioButton* ModeKeyRadioButton;
    QRadioButton* ModeIDRadioButton;
    QLineEdit* KeyEdit;
    QLineEdit* IDEdit;
    QCheckBox* LoadPhonesCheckBox;
    QSpinBox* ConnectionsSpinBox; // requests in flight at once
    QCheckBox* SplitCheckBox;     // a search over the board's cap split into sub-queries
    QCheckBox* OnlyNewCheckBox;   // skip vacancies the store has from earlier runs
    QCheckBox* ContactsCheckBox;  // phones and e-mails looked for in descriptions too
    QGroupBox* RadioGroup1;
    QGroupBox* GroupBox1;
    QGroupBox* CityGroupBox;
    QLabel* Label6;
    QLineEdit* CityPartEdit;
    QLabel* Label7;
    QComboBox* CityComboBox;
    // The list of places found, opened under CityPartEdit; a choice there
    // chooses the same item of CityComboBox.
    QCompleter* CityList;
    QLabel* Label1;
    QLabel* Label5;
    QLabel* Label3;
    QGroupBox* GroupBox3;
    QGroupBox* GroupBox4;
    QGroupBox* GroupBox5;
    QGroupBox* GroupBox2;
    QLabel* Label4;
    QLabel* Label2;
    QLabel* ConnectionsLabel;
    // "Сохранять также в Excel (.xlsx)": read when a run saves its results.
    QCheckBox* XlsxCheckBox;
    QPushButton* PauseButton;
    QPushButton* StopButton;
    // "Открыть папку с результатами": enabled once the folder holds results.
    QPushButton* OpenFolderButton;
    // "Продолжить прошлый сбор": shown while the store's latest run is one the user stopped.
    QPushButton* ContinueButton;
    QTimer* Timer2;

    // Filled at every START and handed to the job, which reads it while it runs.
    QStringList CheckedCatsList;
    QPointer<TScraper> CurrentScraper;
    // The text looked up by the next LoadCityList.
    QString CityQuery;
    QList<app::CityItem> CityResultList;
    bool CityLookupBusy = false;
    // The pause between failed lookup attempts; tests shorten it.
    int CityRetryDelayMs = 1000;
    // Whether a run opens its results file with the desktop's program; tests turn it off.
    bool OpenResults = true;
    // The vacancy store next to the program, opened at start-up; none when it
    // cannot be used (the window says why). Each run keeps it while it goes.
    std::shared_ptr<store::TVacancyStore> VacancyStore;

    void FormShow();
    void FormClose();
    void ModeKeyRadioButtonClick();
    void ModeIDRadioButtonClick();
    void CityPartEditChange();
    void Timer2Timer();
    void LoadCityList();
    void StartButtonClick();
    void StopButtonClick();
    void PauseButtonClick();
    void ContinueButtonClick();
    void ResumeTimerTimer();
    void ProxyEditChange();
    void XlsxCheckBoxClick();
    void OpenFolderButtonClick();
    // Shows what the job reports: its log lines, bars, busy state and error pauses.
    void ShowJob(TScraper& job);
    // The chosen place remembered in the choices file, and shown again at the next start.
    void RememberCity();
    void RestoreCity();
    void RestoreXlsx();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void SetTabOrder();
    void ApplyMode();
    // A line of the window's own in the log pane, stamped as the run's are.
    void ShowLogLine(const QString& text);
    // The results button as the folder of the results now stands.
    void ShowResultsFolder();
    // The place picked in the list or the combo box, its name in the field.
    void ShowPickedCity();
    void ShowCityList();
    void WaitForJobEnd(TScraper* job);
    // "selected.txt" from the tree's ticks, when they differ from the file's
    // (or even when not: the window's close rewrites it).
    void SaveSelection(bool evenUnchanged = false);
    // The pause button's caption and the time left's pace as the run's pause stands.
    void ShowPauseState();
    void OpenStoreAndOfferUnfinishedRun();
    // The offer to continue an unfinished run, once the window is on the screen
    // (waiting at most two seconds for that).
    void OfferOnceShown(std::optional<store::UnfinishedRun> run, int waitedMs);
    void ContinueRun(const store::UnfinishedRun& run);
    // The continue button shown when the store's latest run was stopped.
    void ShowContinueButton();
    void PlaceContinueButton(bool shown);
    // A new run with the controls' settings, or the unfinished one continued.
    void StartRun(const QString& cityId, const store::UnfinishedRun* continued);

    QString programDir_;
    app::TAnchors* anchors_;
    // What the window remembers for its next start (choices.ini next to the program).
    std::unique_ptr<QSettings> choices_;
    bool shown_ = false;
    bool startupRejected_ = false;
    bool closing_ = false;
    bool startupDone_ = false;
    // The ticks "selected.txt" holds, as last written or read.
    QStringList savedSelection_;
    // Whether a run's results get a workbook: the box as it is when they are saved.
    std::shared_ptr<std::atomic<bool>> saveXlsx_;
    // Where the last results went (next to the program unless that refused them).
    QString resultsFolder_;
};
