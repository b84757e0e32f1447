// The program's one window: its controls, the start-up sequence, the mode
// switch, the category tree, the city lookup and the control of a run.
#pragma once

#include "citylookup.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class TAnchors;
class TScraper;

// The first line of the log pane, the only one without date and time.
inline const QString kGreeting = QStringLiteral("Спасибо, что пользуетесь парсером от сервиса Velmarko!");
inline const QString kNoCityMessage =
    QStringLiteral("Задайте город/регион для фильтрации или отключите фильтрацию");

class TMainForm final : public QWidget {
    Q_OBJECT

public:
    // programDir holds the program's files (catalogue, choices, proxy, board
    // settings, results, logs) and ends with a separator; empty means the
    // executable's folder.
    explicit TMainForm(const QString& programDir = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    const QString& ProgramDir() const { return programDir_; }
    // Set when a start-up check refused to run: the program then ends with code 0.
    bool StartupRejected() const { return startupRejected_; }
    // The current job while its thread has not ended, else null.
    TScraper* RunningScraper() const;

    // Controls, owned by the window through their parents.
    QGroupBox* RadioGroup1;
    QRadioButton* ModeKeyRadioButton;
    QRadioButton* ModeIDRadioButton;
    QGroupBox* GroupBox1;
    QGroupBox* CityGroupBox;
    QLabel* Label6;
    QLineEdit* CityPartEdit;
    QLabel* Label7;
    QComboBox* CityComboBox;
    QLabel* Label1;
    QLabel* Label5;
    QTreeWidget* CatsTree;
    QLabel* Label3;
    QLineEdit* KeyEdit;
    QGroupBox* GroupBox3;
    QRadioButton* PositionRadioButton;
    QRadioButton* CompanyRadioButton;
    QGroupBox* GroupBox4;
    QRadioButton* PeriodAllRadioButton;
    QRadioButton* PeriodDayRadioButton;
    QRadioButton* Period3DaysRadioButton;
    QRadioButton* PeriodWeekRadioButton;
    QRadioButton* PeriodMonthRadioButton;
    QGroupBox* GroupBox5;
    QRadioButton* EmployerAllRadioButton;
    QRadioButton* EmployerDirectRadioButton;
    QRadioButton* EmployerAgencyRadioButton;
    QGroupBox* GroupBox2;
    QLabel* Label4;
    QLineEdit* IDEdit;
    QLabel* Label2;
    QPlainTextEdit* LogsMemo;
    QCheckBox* UseProxyCheckBox;
    QLineEdit* ProxyEdit;
    QPushButton* StartButton;
    QCheckBox* LoadPhonesCheckBox;
    QPushButton* PauseButton;
    QPushButton* StopButton;
    QProgressBar* ProgressBar;
    QProgressBar* StagesProgressBar;
    QTimer* ResumeTimer;
    QTimer* Timer2;

    // Filled at every START and handed to the job, which reads it while it runs.
    QStringList CheckedCatsList;
    QPointer<TScraper> CurrentScraper;
    QStringList CityQueryList;
    QList<CityItem> CityResultList;
    bool CityLookupBusy = false;
    // The pause between failed lookup attempts; tests shorten it.
    int CityRetryDelayMs = 1000;
    // Whether a run opens its results file with the desktop's program; tests turn it off.
    bool OpenResults = true;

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
    void ResumeTimerTimer();
    void ProxyEditChange();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void SetTabOrder();
    void ApplyMode();
    void AddLogLine(const QString& text);
    void WaitForJobEnd(TScraper* job);

    QString programDir_;
    TAnchors* anchors_;
    bool shown_ = false;
    bool startupRejected_ = false;
    bool closing_ = false;
};
