#include "app/mainform.h"

#include "app/anchors.h"
#include "app/catstree.h"
#include "app/frameonscreen.h"
#include "app/gradientbar.h"
#include "app/messagebox.h"
#include "app/proxymask.h"
#include "app/run/runstart.h"
#include "app/runsettingsview.h"
#include "app/startupchecks.h"
#include "app/tooltips.h"
#include "app/windowsize.h"
#include "lib/encoding.h"
#include "lib/logtime.h"
#include "lib/textutil.h"
#include "output/desktopopen.h"
#include "output/results.h"
#include "output/runlog.h"
#include "scraper/fetcher.h"
#include "scraper/paging.h"
#include "scraper/proxy.h"
#include "scraper/runoptions.h"
#include "scraper/scraper.h"
#include "store/keeprun.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <utility>

using namespace app;

namespace {

// The window's own choices in the choices file, beside the run options'.
constexpr char kXlsxChoice[] = "xlsx";
constexpr char kCityIdChoice[] = "city_id";
constexpr char kCityNameChoice[] = "city_name";

constexpr QSize kClientSize(817, 742);
// START's row, which "Продолжить прошлый сбор" shares while it is shown.
constexpr int kStartWidth = 454;
// Between a frame's edge and a caption inside it.
constexpr int kFrameGap = 4;
// The tree and the log pane show at least this many lines however small the window.
constexpr int kLeastPaneLines = 5;

template <class T, class... Args>
T* Make(QWidget* parent, const char* name, const QRect& geometry, Args&&... args) {
    auto* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(QLatin1String(name));
    if (geometry.isValid())
        widget->setGeometry(geometry);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QPoint place, const QString& text) {
    auto* label = Make<QLabel>(parent, name, QRect(), text);
    label->move(place);
    label->adjustSize();
    return label;
}

// A face with Cyrillic glyphs wherever the program runs; the install script provides it.
QFont FormFont(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

// The height of one row of a tree like tree: a checked item in its font.
int CheckedRowHeight(const QTreeWidget& tree) {
    QTreeWidget probe;
    probe.setFont(tree.font());
    auto* item = new QTreeWidgetItem(&probe, {QStringLiteral("Йg")});
    item->setCheckState(0, Qt::Unchecked);
    return probe.sizeHintForRow(0);
}

// The frame the window manager will put around the window. X11 tells it only
// once the window is mapped, so there it is room for a usual title bar and
// borders; other systems know it as soon as the window exists.
QMargins ExpectedFrame(const QWidget& window) {
    const QMargins known = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    if (known.isNull() && QGuiApplication::platformName() == u"xcb")
        return {4, 38, 4, 4};
    return known;
}

} // namespace

TMainForm::TMainForm(const QString& programDir, QWidget* parent)
    : QWidget(parent),
      programDir_(programDir.isEmpty() ? QCoreApplication::applicationDirPath() + u'/' : programDir),
      anchors_(new TAnchors(this)),
      choices_(std::make_unique<QSettings>(programDir_ + QLatin1String(scraper::kChoicesFileName),
                                           QSettings::IniFormat)),
      resultsFolder_(QDir(programDir_).absolutePath()) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kApplicationTitle);
    // A pixel below the design's 11: this face runs wider than the one the layout was drawn for.
    setFont(FormFont(10));
    resize(kClientSize);
    CreateControls();
    SetTabOrder();
    app::SetRanges(*this);
    app::SetToolTips(*this);
    saveXlsx_ = std::make_shared<std::atomic<bool>>(XlsxCheckBox->isChecked());
    connect(XlsxCheckBox, &QCheckBox::toggled, this, [this](bool checked) { saveXlsx_->store(checked); });
    // A run follows the settings it may change as the user changes them.
    app::FollowRunSettings(*this, this, [this] {
        app::RememberChoices(*this, *choices_);
        if (TScraper* job = RunningScraper())
            job->UpdateSettings(scraper::FollowedDuringRun(job->Settings(), app::ReadRunSettings(*this)));
    });
    // Both panes shrink with the window's height; the smaller surplus decides.
    const int treeLines = 2 * CatsTree->frameWidth() + CatsTree->horizontalScrollBar()->sizeHint().height() +
                          kLeastPaneLines * CheckedRowHeight(*CatsTree);
    const int logLines = 2 * LogsMemo->frameWidth() + LogsMemo->horizontalScrollBar()->sizeHint().height() +
                         2 * static_cast<int>(LogsMemo->document()->documentMargin()) +
                         kLeastPaneLines * LogsMemo->fontMetrics().lineSpacing();
    setMinimumSize(
        MinimumClientSize(kClientSize, {{CatsTree->height(), treeLines}, {LogsMemo->height(), logLines}}));

    connect(ModeKeyRadioButton, &QRadioButton::clicked, this, &TMainForm::ModeKeyRadioButtonClick);
    connect(ModeIDRadioButton, &QRadioButton::clicked, this, &TMainForm::ModeIDRadioButtonClick);
    connect(CityPartEdit, &QLineEdit::textChanged, this, &TMainForm::CityPartEditChange);
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    connect(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
    // Enter after the keyword starts the run; nothing while one runs (the button is off then).
    connect(KeyEdit, &QLineEdit::returnPressed, StartButton, &QPushButton::click);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(PauseButton, &QPushButton::clicked, this, &TMainForm::PauseButtonClick);
    connect(ContinueButton, &QPushButton::clicked, this, &TMainForm::ContinueButtonClick);
    connect(ResumeTimer, &QTimer::timeout, this, &TMainForm::ResumeTimerTimer);
    connect(ProxyEdit, &QLineEdit::textChanged, this, &TMainForm::ProxyEditChange);
    connect(CityList, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& place) {
                CityComboBox->setCurrentIndex(place.row());
                ShowPickedCity();
            });
    connect(CityComboBox, &QComboBox::activated, this, &TMainForm::ShowPickedCity);
    connect(OpenFolderButton, &QPushButton::clicked, this, &TMainForm::OpenFolderButtonClick);
    connect(XlsxCheckBox, &QCheckBox::clicked, this, &TMainForm::XlsxCheckBoxClick);
    connect(CityGroupBox, &QGroupBox::toggled, this, &TMainForm::RememberCity);
    // Every tick is kept at once: a crash must not leave the tree saying other than the run it offers.
    connect(CatsTree, &QTreeWidget::itemChanged, this, [this] { SaveSelection(); });
    connect(CityComboBox, &QComboBox::currentIndexChanged, this, &TMainForm::RememberCity);
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateControls() {
    const auto stretchDown = Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge;
    const auto atBottom = Qt::LeftEdge | Qt::BottomEdge;
    const auto atBottomRight = Qt::RightEdge | Qt::BottomEdge;

    RadioGroup1 = Make<QGroupBox>(this, "RadioGroup1", {0, 0, 465, 634});
    ModeKeyRadioButton =
        Make<QRadioButton>(this, "ModeKeyRadioButton", {8, 8, 113, 17}, QStringLiteral("Сбор по запросу"));
    ModeKeyRadioButton->setChecked(true);
    // Its caption ends inside the frame, however wide this font draws it.
    ModeIDRadioButton = Make<QRadioButton>(this, "ModeIDRadioButton", {335, 8, 125, 17},
                                           QStringLiteral("Сбор по ID компании"));
    ModeIDRadioButton->resize(std::max(ModeIDRadioButton->width(), ModeIDRadioButton->sizeHint().width()),
                              ModeIDRadioButton->height());
    ModeIDRadioButton->move(
        std::min(ModeIDRadioButton->x(), RadioGroup1->width() - kFrameGap - ModeIDRadioButton->width()),
        ModeIDRadioButton->y());

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1", {8, 31, 317, 603});
    CityGroupBox = Make<QGroupBox>(GroupBox1, "CityGroupBox", {3, 3, 311, 74},
                                   QStringLiteral("Фильтровать по городу/региону"));
    CityGroupBox->setCheckable(true);
    CityGroupBox->setChecked(false);
    Label6 = MakeLabel(CityGroupBox, "Label6", {5, 20}, QStringLiteral("Введите название"));
    CityPartEdit = Make<QLineEdit>(CityGroupBox, "CityPartEdit", {104, 17, 204, 21});
    Label7 = MakeLabel(CityGroupBox, "Label7", {5, 48}, QStringLiteral("Город/Регион"));
    CityComboBox = Make<QComboBox>(CityGroupBox, "CityComboBox", {104, 44, 204, 22});
    CityComboBox->setEditable(false);
    CityComboBox->setMaxVisibleItems(20);
    // The places found open under the edit as a list that leaves the keyboard
    // there: the list takes the arrows, Enter and Escape, the edit every other
    // key, so typing goes on while it is open. It shows the combo box's items.
    CityList = new QCompleter(CityComboBox->model(), this);
    CityList->setObjectName(QStringLiteral("CityList"));
    CityList->setWidget(CityPartEdit);
    CityList->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    CityList->setMaxVisibleItems(CityComboBox->maxVisibleItems());
    // A window of its own, so it would not take the form's font by itself.
    CityList->popup()->setFont(CityPartEdit->font());
    Label1 =
        MakeLabel(GroupBox1, "Label1", {3, 87}, QStringLiteral("Выберите рубрики (в скобках - КОД рубрики)"));
    Label5 = MakeLabel(GroupBox1, "Label5", {3, 101},
                       QStringLiteral("Не выбирайте рубрики, если нужны все рубрики"));
    CatsTree = Make<QTreeWidget>(GroupBox1, "CatsTree", {3, 120, 310, 282});
    CatsTree->setHeaderHidden(true);
    CatsTree->setColumnCount(1);
    CatsTree->setIndentation(19);
    CatsTree->setRootIsDecorated(true);
    Label3 =
        MakeLabel(GroupBox1, "Label3", {3, 408}, QStringLiteral("Фильтр по должности/названию компании:"));
    KeyEdit = Make<QLineEdit>(GroupBox1, "KeyEdit", {3, 427, 310, 21});

    GroupBox3 = Make<QGroupBox>(GroupBox1, "GroupBox3", {3, 454, 311, 40},
                                QStringLiteral("Применять фильтр к результатам поиска"));
    PositionRadioButton = Make<QRadioButton>(GroupBox3, "PositionRadioButton", {5, 16, 113, 17},
                                             QStringLiteral("По должности"));
    PositionRadioButton->setChecked(true);
    CompanyRadioButton = Make<QRadioButton>(GroupBox3, "CompanyRadioButton", {131, 16, 137, 17},
                                            QStringLiteral("По названию компании"));

    GroupBox4 = Make<QGroupBox>(GroupBox1, "GroupBox4", {3, 496, 311, 42}, QStringLiteral("Период"));
    PeriodAllRadioButton =
        Make<QRadioButton>(GroupBox4, "PeriodAllRadioButton", {5, 16, 49, 17}, QStringLiteral("Весь"));
    PeriodDayRadioButton =
        Make<QRadioButton>(GroupBox4, "PeriodDayRadioButton", {64, 16, 54, 17}, QStringLiteral("Сутки"));
    Period3DaysRadioButton =
        Make<QRadioButton>(GroupBox4, "Period3DaysRadioButton", {131, 16, 49, 17}, QStringLiteral("3 дня"));
    Period3DaysRadioButton->setChecked(true);
    PeriodWeekRadioButton =
        Make<QRadioButton>(GroupBox4, "PeriodWeekRadioButton", {186, 16, 61, 17}, QStringLiteral("Неделя"));
    PeriodMonthRadioButton =
        Make<QRadioButton>(GroupBox4, "PeriodMonthRadioButton", {253, 16, 53, 17}, QStringLiteral("Месяц"));

    GroupBox5 = Make<QGroupBox>(GroupBox1, "GroupBox5", {3, 539, 311, 41}, QStringLiteral("Работодатели"));
    EmployerAllRadioButton =
        Make<QRadioButton>(GroupBox5, "EmployerAllRadioButton", {5, 16, 44, 17}, QStringLiteral("Все"));
    EmployerAllRadioButton->setChecked(true);
    EmployerDirectRadioButton = Make<QRadioButton>(GroupBox5, "EmployerDirectRadioButton", {64, 16, 61, 17},
                                                   QStringLiteral("Прямые"));
    EmployerAgencyRadioButton = Make<QRadioButton>(GroupBox5, "EmployerAgencyRadioButton", {131, 16, 127, 17},
                                                   QStringLiteral("Кадровые агентства"));

    SplitCheckBox = Make<QCheckBox>(GroupBox1, "SplitCheckBox", {5, 583, 306, 17},
                                    QStringLiteral("Собирать больше 9975 (делить запрос)"));
    SplitCheckBox->setChecked(true);

    GroupBox2 = Make<QGroupBox>(this, "GroupBox2", {331, 32, 130, 602});
    Label4 = MakeLabel(GroupBox2, "Label4", {4, 8}, QStringLiteral("Введите ID компании"));
    IDEdit = Make<QLineEdit>(GroupBox2, "IDEdit", {3, 27, 121, 21});

    Label2 = MakeLabel(this, "Label2", {471, 10}, QStringLiteral("Логи"));
    LogsMemo = Make<QPlainTextEdit>(this, "LogsMemo", {467, 31, 342, 560});
    LogsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    LogsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The pane is the run's log, saved as it stands: it may be read, selected
    // and copied, never changed. Nor does it keep an undo copy of every line.
    LogsMemo->setReadOnly(true);
    LogsMemo->setUndoRedoEnabled(false);
    LogsMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Over the log pane's right end, in the row of its caption.
    OpenFolderButton =
        Make<QPushButton>(this, "OpenFolderButton", {}, QStringLiteral("Открыть папку с результатами"));
    const int folderButtonWidth = OpenFolderButton->sizeHint().width();
    OpenFolderButton->setGeometry(LogsMemo->x() + LogsMemo->width() - folderButtonWidth, 4, folderButtonWidth,
                                  LogsMemo->y() - 6);
    OpenFolderButton->setEnabled(false);

    // The proxy's row: the field as wide as the row leaves, for a login and
    // an address, its forms shown while it is empty; START under it.
    UseProxyCheckBox =
        Make<QCheckBox>(this, "UseProxyCheckBox", {11, 645, 129, 17}, QStringLiteral("Использовать прокси"));
    UseProxyCheckBox->resize(std::max(UseProxyCheckBox->width(), UseProxyCheckBox->sizeHint().width()),
                             UseProxyCheckBox->height());
    const int proxyLeft = UseProxyCheckBox->geometry().right() + 6;
    ProxyEdit = Make<QLineEdit>(this, "ProxyEdit", {proxyLeft, 643, 465 - proxyLeft, 21});
    ProxyEdit->setPlaceholderText(kProxyForms);
    app::MaskProxyPassword(*ProxyEdit);
    StartButton = Make<QPushButton>(this, "StartButton", {11, 669, kStartWidth, 34}, QStringLiteral("СТАРТ"));
    StartButton->setFont(FormFont(19));
    XlsxCheckBox = Make<QCheckBox>(this, "XlsxCheckBox", {471, 604, 206, 17},
                                   QStringLiteral("Сохранять также в Excel (.xlsx)"));
    XlsxCheckBox->setChecked(true);
    OnlyNewCheckBox = Make<QCheckBox>(this, "OnlyNewCheckBox", {471, 627, 150, 17},
                                      QStringLiteral("Только новые вакансии"));
    ContactsCheckBox = Make<QCheckBox>(this, "ContactsCheckBox", {631, 627, 178, 17},
                                       QStringLiteral("Искать контакты в описании"));
    ContactsCheckBox->setChecked(true);
    LoadPhonesCheckBox = Make<QCheckBox>(this, "LoadPhonesCheckBox", {471, 650, 206, 17},
                                         QStringLiteral("Заходить в карточки за телефонами"));
    ConnectionsLabel =
        MakeLabel(this, "ConnectionsLabel", {471, 681}, QStringLiteral("Одновременных запросов"));
    // Right of its label's text, which runs to 609 in this font; clear of the pause button.
    ConnectionsSpinBox = Make<QSpinBox>(this, "ConnectionsSpinBox", {613, 677, 36, 21});
    ConnectionsSpinBox->setValue(scraper::kDefaultConnections);
    ConnectionsLabel->setBuddy(ConnectionsSpinBox);
    PauseButton = Make<QPushButton>(this, "PauseButton", {653, 677, 75, 25}, QStringLiteral("пауза"));
    StopButton = Make<QPushButton>(this, "StopButton", {734, 677, 75, 25}, QStringLiteral("стоп"));
    // In START's row, which gives it room while there is a run to continue.
    ContinueButton = Make<QPushButton>(this, "ContinueButton", StartButton->geometry(),
                                       QStringLiteral("Продолжить прошлый сбор"));
    ContinueButton->hide();
    // Enter presses a focused button as Space does.
    for (QPushButton* button : {StartButton, PauseButton, StopButton, ContinueButton, OpenFolderButton})
        button->setAutoDefault(true);

    const int width = kClientSize.width();
    const int height = kClientSize.height();
    auto* pageBar = Make<TGradientProgressBar>(this, "ProgressBar", {0, height - 34, width, 17},
                                               QColor(0, 128, 0), QColor(192, 220, 192));
    pageBar->setTimeLeftShown(true);
    ProgressBar = pageBar;
    StagesProgressBar = Make<TGradientProgressBar>(this, "StagesProgressBar", {0, height - 17, width, 17},
                                                   QColor(0, 0, 128), QColor(166, 202, 240));
    for (QProgressBar* bar : {ProgressBar, StagesProgressBar})
        bar->setToolTip(scraper::ProgressTip(0, 0));

    ResumeTimer = new QTimer(this);
    ResumeTimer->setObjectName(QStringLiteral("ResumeTimer"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);

    // A caption wider than its design box in this font gets the room it needs;
    // the designed positions leave that room.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button))
            button->resize(std::max(button->width(), button->sizeHint().width()), button->height());
    }

    for (QWidget* widget : {static_cast<QWidget*>(RadioGroup1), static_cast<QWidget*>(GroupBox1),
                            static_cast<QWidget*>(GroupBox2), static_cast<QWidget*>(CatsTree)})
        anchors_->add(widget, stretchDown);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             Label3, KeyEdit, GroupBox3, GroupBox4, GroupBox5, SplitCheckBox, UseProxyCheckBox, ProxyEdit,
             StartButton, XlsxCheckBox, OnlyNewCheckBox, ContactsCheckBox, LoadPhonesCheckBox,
             ConnectionsLabel, ConnectionsSpinBox})
        anchors_->add(widget, atBottom);
    anchors_->add(PauseButton, atBottomRight);
    anchors_->add(OpenFolderButton, Qt::RightEdge | Qt::TopEdge);
    anchors_->add(StopButton, atBottomRight);
    anchors_->add(ContinueButton, atBottom);
    anchors_->add(LogsMemo, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    anchors_->add(ProgressBar, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    anchors_->add(StagesProgressBar, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
}

void TMainForm::SetTabOrder() {
    const QList<QWidget*> order{StartButton,
                                PauseButton,
                                StopButton,
                                ContinueButton,
                                OpenFolderButton,
                                LogsMemo,
                                ModeKeyRadioButton,
                                ModeIDRadioButton,
                                CatsTree,
                                KeyEdit,
                                PositionRadioButton,
                                CompanyRadioButton,
                                PeriodAllRadioButton,
                                PeriodDayRadioButton,
                                Period3DaysRadioButton,
                                PeriodWeekRadioButton,
                                PeriodMonthRadioButton,
                                EmployerAllRadioButton,
                                EmployerDirectRadioButton,
                                EmployerAgencyRadioButton,
                                SplitCheckBox,
                                CityGroupBox,
                                CityPartEdit,
                                CityComboBox,
                                IDEdit,
                                UseProxyCheckBox,
                                ProxyEdit,
                                XlsxCheckBox,
                                OnlyNewCheckBox,
                                ContactsCheckBox,
                                LoadPhonesCheckBox,
                                ConnectionsSpinBox};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

TScraper* TMainForm::RunningScraper() const {
    TScraper* job = CurrentScraper.data();
    return job && !job->Finished() ? job : nullptr;
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(shown_, true))
        return;
    // Placed before the window is mapped, so it never jumps.
    if (const QScreen* screen = this->screen()) {
        const WindowPlace place =
            PlaceWindow(kClientSize, minimumSize(), screen->availableGeometry(), ExpectedFrame(*this));
        resize(place.client);
        move(place.frame.topLeft());
    }
    // The frame assumed here is only a guess under a window manager: the real one decides.
    KeepFrameOnScreen(*this);
    FormShow();
}

void TMainForm::FormShow() {
    LogsMemo->appendPlainText(kGreeting);
    if (const auto refusal = StartupCheckMessage(programDir_, scraper::HttpClientSupportsTls())) {
        startupRejected_ = true;
        startupDone_ = true;
        AppMessageBox::plain(this, kStartupCheckCaption, *refusal);
        return;
    }
    CityQuery.clear();
    CityResultList.clear();
    try {
        // Before the offer to continue a run: one that went through the proxy goes on through it.
        app::RestoreRemembered(*this, programDir_, *choices_);
        RestoreXlsx();
        RestoreCity();
        saveXlsx_->store(XlsxCheckBox->isChecked());
        const QSignalBlocker restoring(CatsTree);
        LoadCatalogueFile(*CatsTree, programDir_ + QLatin1String("cats.html"));
        const QString selectedPath = programDir_ + QLatin1String("selected.txt");
        const QStringList selected =
            QFile::exists(selectedPath) ? lib::enc::readTextFileLines(selectedPath) : QStringList();
        RestoreCheckedNodes(*CatsTree, selected);
        savedSelection_.clear();
        SaveCheckedNodes(*CatsTree, savedSelection_);
        if (QTreeWidgetItem* first = CatsTree->topLevelItem(0))
            CatsTree->setCurrentItem(first, 0, QItemSelectionModel::ClearAndSelect);
        ModeKeyRadioButtonClick();
    } catch (const std::exception& failure) {
        AppMessageBox::error(this, failure);
    }
    ShowResultsFolder();
    OpenStoreAndOfferUnfinishedRun();
}

void TMainForm::OpenStoreAndOfferUnfinishedRun() {
    store::OpenedStore opened = store::OpenStore(programDir_ + store::kStoreFileName);
    VacancyStore = std::move(opened.store);
    if (!opened.message.isEmpty())
        AppMessageBox::plain(this, kStartupCheckCaption, opened.message);
    // The run as the store holds it now, before any run of this window begins.
    std::optional<store::UnfinishedRun> run;
    if (VacancyStore)
        run = VacancyStore->latestUnfinished();
    // The offer names a run of this window: it comes over the window once that is on the screen.
    OfferOnceShown(std::move(run), 0);
    ShowContinueButton();
}

void TMainForm::ShowContinueButton() {
    PlaceContinueButton(VacancyStore && VacancyStore->latestStopped());
}

void TMainForm::PlaceContinueButton(bool shown) {
    constexpr int kGap = 6;
    // START's row as designed: the button takes its right part while shown.
    const QRect row(StartButton->x(), StartButton->y(), kStartWidth, StartButton->height());
    const int width = shown ? std::max(190, ContinueButton->sizeHint().width()) : 0;
    StartButton->setGeometry(row.adjusted(0, 0, shown ? -(width + kGap) : 0, 0));
    ContinueButton->setGeometry(row.right() + 1 - width, row.y(), width, row.height());
    anchors_->redesign(StartButton);
    anchors_->redesign(ContinueButton);
    ContinueButton->setVisible(shown);
}

void TMainForm::ContinueButtonClick() {
    if (RunningScraper() || !VacancyStore)
        return;
    if (const std::optional<store::UnfinishedRun> run = VacancyStore->latestStopped())
        ContinueRun(*run);
    ShowContinueButton();
}

void TMainForm::OfferOnceShown(std::optional<store::UnfinishedRun> run, int waitedMs) {
    constexpr int kStepMs = 20;
    constexpr int kMostMs = 2000;
    const QWindow* shown = windowHandle();
    if (waitedMs < kMostMs && !(shown && shown->isExposed())) {
        QTimer::singleShot(kStepMs, this, [this, run = std::move(run), waitedMs]() mutable {
            OfferOnceShown(std::move(run), waitedMs + kStepMs);
        });
        return;
    }
    const auto done = qScopeGuard([this] { startupDone_ = true; });
    // A run started meanwhile comes first; the next start offers the earlier one again.
    if (!run || RunningScraper())
        return;
    try {
        const int answer = AppMessageBox::choose(
            this, kApplicationTitle, store::ContinueQuestion(*run),
            {QStringLiteral("Продолжить"), QStringLiteral("Сохранить собранное"), QStringLiteral("Позже")});
        if (answer == 0) {
            ContinueRun(*run);
        } else if (answer == 1) {
            scraper::ColumnLists rows;
            if (const QString failure = VacancyStore->loadRows(run->id, rows); !failure.isEmpty())
                return AppMessageBox::plain(this, kApplicationTitle, failure);
            const auto line = [this](const QString& text) { ShowLogLine(text); };
            // Nothing collected makes no file.
            if (rows.Data_VacID.isEmpty()) {
                line(QStringLiteral("Вакансий нет: файл не создан"));
            } else {
                const output::SavedResults saved = output::SaveResults(rows, line, programDir_, OpenResults,
                                                                       XlsxCheckBox->isChecked(), {}, line);
                if (!saved.csv.isEmpty())
                    resultsFolder_ = QFileInfo(saved.csv).absolutePath();
                ShowResultsFolder();
            }
            VacancyStore->endRun(run->id, store::RunState::Closed, QDateTime::currentDateTime());
        }
    } catch (const std::exception& failure) {
        AppMessageBox::error(this, failure);
    }
}

void TMainForm::ContinueRun(const store::UnfinishedRun& run) {
    // Never from the user's own address what began through a proxy; the run
    // stays unfinished for the next start.
    if (run.usedProxy &&
        scraper::ParseProxyList(UseProxyCheckBox->isChecked(), ProxyEdit->text()).proxies.empty()) {
        AppMessageBox::plain(this, kApplicationTitle, store::kResumeNeedsProxyMessage);
        return;
    }
    // The run's own settings in the controls; the proxy stays the one set now.
    const scraper::RunSettings values = runstart::ResumedRunSettings(run, app::ReadRunSettings(*this), {});
    app::ShowRunSettings(*this, values);
    ApplyMode();
    {
        const QSignalBlocker checking(CatsTree);
        CheckCategoryCodes(*CatsTree, values.categories);
    }
    SaveSelection();
    CheckedCatsList = values.categories;
    StartRun(values.cityId, &run);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->ignore();
        return;
    }
    const QScopedValueRollback closing(closing_, true);
    // A click on the window's cross mid-run may be a slip: the run goes on
    // unless the user means to end it.
    if (RunningScraper() &&
        AppMessageBox::choose(this, kApplicationTitle,
                              QStringLiteral("Сбор ещё идёт. Остановить его и сохранить собранное?"),
                              {QStringLiteral("Остановить"), QStringLiteral("Продолжить сбор")}) != 0) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TMainForm::FormClose() {
    SaveSelection(true);
    // A run still going ends as with the stop button, so what it collected is
    // exported and its log written before the window goes.
    if (TScraper* job = RunningScraper()) {
        StopButtonClick();
        WaitForJobEnd(job);
    }
}

void TMainForm::SaveSelection(bool evenUnchanged) {
    QStringList checked;
    SaveCheckedNodes(*CatsTree, checked);
    if (checked == savedSelection_ && !evenUnchanged)
        return;
    try {
        lib::enc::writeTextFileLines(programDir_ + QLatin1String("selected.txt"), checked);
        savedSelection_ = std::move(checked);
    } catch (const std::exception& failure) {
        AppMessageBox::error(this, failure);
    }
}

void TMainForm::WaitForJobEnd(TScraper* job) {
    // The job's last steps run on this thread, so wait in an event loop, never
    // in a blocking wait that would leave them waiting too.
    const QPointer<TScraper> watched(job);
    QEventLoop loop;
    connect(job, &QThread::finished, &loop, &QEventLoop::quit);
    connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (watched && !watched->isFinished())
        loop.exec();
}

void TMainForm::ApplyMode() {
    const bool queryMode = ModeKeyRadioButton->isChecked();
    const bool companyMode = ModeIDRadioButton->isChecked();
    app::EnableForMode(*this, companyMode ? scraper::Mode::Company : scraper::Mode::Query);
    // The captions and frames around the settings of each mode.
    for (QWidget* widget : std::initializer_list<QWidget*>{Label1, Label3, GroupBox3, GroupBox4, GroupBox5})
        widget->setEnabled(queryMode);
    Label4->setEnabled(companyMode);
}

void TMainForm::ModeKeyRadioButtonClick() {
    ApplyMode();
}

void TMainForm::ModeIDRadioButtonClick() {
    ApplyMode();
    IDEdit->setFocus();
}

void TMainForm::CityPartEditChange() {
    Timer2->stop();
    if (!CityLookupBusy)
        Timer2->start();
}

void TMainForm::Timer2Timer() {
    Timer2->stop();
    CityResultList.clear();
    CityQuery = lib::TrimBlanks(CityPartEdit->text());
    try {
        LoadCityList();
    } catch (const std::exception& failure) {
        AppMessageBox::error(this, failure);
        return;
    }
    CityComboBox->clear();
    for (const CityItem& item : std::as_const(CityResultList))
        CityComboBox->addItem(item.name, item.id);
    CityComboBox->setCurrentIndex(-1);
    ShowCityList();
}

void TMainForm::ShowCityList() {
    // An answer without places leaves the list closed: an open empty list
    // offers nothing to choose and would only stand over the controls below
    // until a key or a click put it away; the empty combo box says the same.
    // (The completer keeps a list without rows closed by itself.)
    CityList->complete();
    // Nothing is chosen until an arrow key or a click says so: Enter at once
    // only closes the list.
    CityList->popup()->setCurrentIndex({});
}

void TMainForm::LoadCityList() {
    scraper::CityLookupSettings settings;
    settings.board = scraper::BoardConfig::load(programDir_);
    settings.http.caFile = settings.board.CaFile;
    settings.useProxy = UseProxyCheckBox->isChecked();
    settings.proxyText = ProxyEdit->text();
    settings.retryDelayMs = CityRetryDelayMs;
    scraper::TCityLookup lookup(settings);

    CityLookupBusy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto idle = qScopeGuard([this] {
        CityLookupBusy = false;
        QApplication::restoreOverrideCursor();
    });
    // A query whose attempts all failed is given up without a word.
    CityResultList.append(lookup.find(CityQuery).places);
}

void TMainForm::StartButtonClick() {
    if (CityGroupBox->isChecked() && CityComboBox->currentText().isEmpty()) {
        AppMessageBox::plain(this, kApplicationTitle, kNoCityMessage);
        return;
    }
    CheckedCatsList.clear();
    const QString codes = CollectCheckedCodes(CatsTree->topLevelItem(0));
    if (!codes.isEmpty())
        SplitToList(codes, QStringLiteral(";"), CheckedCatsList);
    StartRun(CityGroupBox->isChecked() ? CityComboBox->currentData().toString() : QString(), nullptr);
}

void TMainForm::StartRun(const QString& cityId, const store::UnfinishedRun* continued) {
    runstart::RunRequest request;
    request.settings = app::ReadRunSettings(*this);
    request.settings.categories = CheckedCatsList;
    request.settings.cityId = cityId;
    if (continued) {
        request.settings = runstart::ResumedRunSettings(*continued, request.settings, {});
        request.continued = *continued;
    }
    request.board = scraper::BoardConfig::load(programDir_);
    request.http.caFile = request.board.CaFile;
    request.folder = programDir_;
    request.catalogue = runstart::SplitCatalogue(programDir_);
    request.open = OpenResults;
    // The run's log has ended by then: the line goes to the pane alone.
    request.lateLine = [window = QPointer<TMainForm>(this)](const QString& text) {
        if (window)
            window->ShowLogLine(text);
    };
    request.xlsx = saveXlsx_;
    request.store = VacancyStore;
    const runstart::StartedRun started = runstart::PrepareRun(std::move(request));
    CurrentScraper = started.job;
    ShowJob(*started.job);
    // The run's files are written once it is no longer busy.
    connect(started.job, &TScraper::busyChanged, this, [this, files = started.files](bool busy) {
        if (busy)
            return;
        if (!files->results.isEmpty())
            resultsFolder_ = QFileInfo(files->results).absolutePath();
        ShowResultsFolder();
    });
    started.job->Resume();
}

void TMainForm::ShowJob(TScraper& job) {
    connect(&job, &TScraper::logLine, LogsMemo, &QPlainTextEdit::appendPlainText);
    auto* pages = qobject_cast<TGradientProgressBar*>(ProgressBar);
    auto* stages = qobject_cast<TGradientProgressBar*>(StagesProgressBar);
    const auto show = [](TGradientProgressBar* bar) {
        return [bar](int position, int maximum) {
            const int max = std::max(0, maximum);
            bar->setMaximum(max);
            bar->setValue(std::clamp(position, 0, max));
            bar->setToolTip(bar->numbers());
        };
    };
    for (TGradientProgressBar* bar : {pages, stages}) {
        bar->beginRun();
        bar->setToolTip(bar->numbers());
    }
    // Whether the run has shown any progress: one that ends before (a start
    // that fails) leaves the bars empty, not as the run before left them.
    const auto reported = std::make_shared<bool>(false);
    connect(&job, &TScraper::progressChanged, pages,
            [showPage = show(pages), reported](int position, int maximum) {
                *reported = true;
                showPage(position, maximum);
            });
    connect(&job, &TScraper::stagesProgressChanged, stages,
            [showStage = show(stages), reported](int position, int maximum) {
                *reported = true;
                showStage(position, maximum);
            });
    connect(&job, &TScraper::pageDone, pages, &TGradientProgressBar::pageDone);
    connect(&job, &TScraper::progressStopped, this, [pages, stages, reported] {
        for (TGradientProgressBar* bar : {pages, stages}) {
            if (!*reported) {
                bar->setMaximum(0);
                bar->setValue(0);
            }
            bar->showStopped();
            bar->setToolTip(bar->numbers());
        }
    });
    connect(&job, &TScraper::busyChanged, this, [this](bool busy) {
        if (busy) {
            LogsMemo->clear();
            PlaceContinueButton(false);
        } else {
            // The store holds the run's end before the controls come back.
            ShowContinueButton();
        }
        // The mode buttons as they are now, not as they were at the start.
        app::SetRunControlsEnabled(*this, !busy);
        StartButton->setEnabled(!busy);
        ShowPauseState();
    });
    connect(&job, &TScraper::errorPaused, this, [this](const lib::FailureInfo&, int pauseMs) {
        ResumeTimer->setInterval(pauseMs);
        ResumeTimer->start();
    });
}

void TMainForm::StopButtonClick() {
    TScraper* job = RunningScraper();
    if (!job)
        return;
    job->StopRun();
    ShowPauseState();
}

void TMainForm::PauseButtonClick() {
    TScraper* job = RunningScraper();
    if (!job)
        return;
    job->PressPause();
    // An error pause the user took over is the user's to end, not the timer's.
    ResumeTimer->stop();
    ShowPauseState();
}

void TMainForm::ResumeTimerTimer() {
    ResumeTimer->stop();
    if (TScraper* job = RunningScraper())
        job->EndErrorPause();
    ShowPauseState();
}

void TMainForm::ShowPauseState() {
    const TScraper* job = RunningScraper();
    PauseButton->setText(scraper::PauseButtonCaption(job ? job->Pause() : scraper::PauseState::None));
    // The pace of the time left leaves out the time the user holds the run.
    qobject_cast<TGradientProgressBar*>(ProgressBar)
        ->setUserPaused(job && job->Pause() == scraper::PauseState::User);
}

void TMainForm::ShowLogLine(const QString& text) {
    LogsMemo->appendPlainText(lib::LogTimestamp() + QLatin1String(": ") + text);
}

void TMainForm::ShowResultsFolder() {
    OpenFolderButton->setEnabled(output::HasResults(resultsFolder_));
}

void TMainForm::OpenFolderButtonClick() {
    // The desktop answers when it will; the window goes on meanwhile.
    output::OpenWithDesktop(
        resultsFolder_, [window = QPointer<TMainForm>(this), folder = resultsFolder_](output::Opened opened) {
            if (window && opened == output::Opened::NoProgram)
                window->ShowLogLine(output::FolderNotOpenedText(folder));
        });
}

void TMainForm::ShowPickedCity() {
    if (CityComboBox->currentIndex() < 0)
        return;
    // The name alone, not a new lookup.
    const QSignalBlocker edit(CityPartEdit);
    CityPartEdit->setText(CityComboBox->currentText());
}

void TMainForm::XlsxCheckBoxClick() {
    choices_->setValue(QLatin1String(kXlsxChoice), XlsxCheckBox->isChecked());
}

void TMainForm::RestoreXlsx() {
    // An earlier program kept the box in a file of its own: read once into the choices.
    const QString former = programDir_ + QLatin1String("xlsx.txt");
    if (QFile::exists(former)) {
        const QString value = lib::enc::readTextFileLines(former).value(0).trimmed();
        if (value == u"1" || value == u"0")
            choices_->setValue(QLatin1String(kXlsxChoice), value == u"1");
        QFile::remove(former);
    }
    const QString value = choices_->value(QLatin1String(kXlsxChoice)).toString();
    if (value == u"true" || value == u"false") {
        const QSignalBlocker loading(XlsxCheckBox);
        XlsxCheckBox->setChecked(value == u"true");
    }
}

void TMainForm::RememberCity() {
    const bool chosen = CityGroupBox->isChecked() && CityComboBox->currentIndex() >= 0;
    choices_->setValue(QLatin1String(kCityIdChoice),
                       chosen ? CityComboBox->currentData().toString() : QString());
    choices_->setValue(QLatin1String(kCityNameChoice), chosen ? CityComboBox->currentText() : QString());
}

void TMainForm::RestoreCity() {
    const QString id = choices_->value(QLatin1String(kCityIdChoice)).toString();
    const QString name = choices_->value(QLatin1String(kCityNameChoice)).toString();
    if (id.isEmpty() || name.isEmpty())
        return;
    // As the user left it: the place chosen, its name typed, no lookup started.
    const QSignalBlocker edit(CityPartEdit), box(CityComboBox), group(CityGroupBox);
    CityPartEdit->setText(name);
    CityComboBox->clear();
    CityComboBox->addItem(name, id);
    CityComboBox->setCurrentIndex(0);
    CityGroupBox->setChecked(true);
}

void TMainForm::ProxyEditChange() {
    try {
        app::Remember(*this, *scraper::RunOptionByKey(QLatin1StringView("proxy")), programDir_);
    } catch (const std::exception& failure) {
        AppMessageBox::error(this, failure);
    }
}
