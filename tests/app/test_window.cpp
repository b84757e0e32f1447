// The window without a board: its controls, its size, the start-up sequence,
// the mode switch, the proxy file, the selection file, the city check of
// START, the keys of the buttons and the log pane, and the progress bars.
#include "app/collect/collectoptions.h"
#include "app/gradientbar.h"
#include "app/mainform.h"
#include "app/messagebox.h"
#include "app/qtrussian.h"
#include "app/runsettingsview.h"
#include "app/startupchecks.h"
#include "app/windowsize.h"
#include "lib/encoding.h"
#include "scraper/runoptions.h"
#include "scraper/scraper.h"
#include "store/vacancystore.h"
#include "tests/app/apptest.h"
#include "tests/app/keys.h"
#include "tests/support/runflags.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

#include <QScopeGuard>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace lib;
using namespace app;

namespace {

// Fully expanded, this makes exactly five rows: two categories and three roles. The window size
// test needs that fifth row, and other tests reach nodes by position: child 1 of the first
// category is "Продавец (52)", the second category is "Склад (7)".
const QByteArray kCatalogue = R"({"categories": [
  {"id": 5, "name": "Продажи", "roles": [{"id": 51, "name": "Кассир"}, {"id": 52, "name": "Продавец"}]},
  {"id": 7, "name": "Склад", "roles": [{"id": 71, "name": "Кладовщик"}]}
]})";

// Gives each test a fresh folder that already holds the catalogue, and records message boxes so
// that a test can read them with takeRecorded. The form is not opened here: a test first writes or
// removes the files that its start-up is to find.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        AppMessageBox::setRecording(true);
        // Fatal, since the catalogue and every path of the test lie in this folder.
        ASSERT_TRUE(dir.isValid());
        WriteFile(path("cats.html"), kCatalogue);
    }
    // Recording is a static switch that would otherwise outlive the fixture and carry over into
    // the next test.
    void TearDown() override { AppMessageBox::setRecording(false); }

    QString path(const char* name) const { return dir.path() + u'/' + QLatin1String(name); }
    // Whatever the form should read at its start must be in the folder before this call. The form
    // takes the folder with its closing slash. The caller owns it, so leaving the caller's scope
    // ends that program run, which tests of remembered choices rely on.
    std::unique_ptr<TMainForm> open() {
        auto form = std::make_unique<TMainForm>(dir.path() + u'/');
        form->show();
        return form;
    }

    // The folder belongs to the fixture and the forms are locals of the test bodies, so a form is
    // gone before the folder is deleted.
    QTemporaryDir dir;
};

// Reads the caption by property, so one function serves all classes: a group box has "title",
// while labels, buttons, line edits and the spin box have "text". A class with neither, such as
// the tree or the combo box, gives an empty string. Progress bars are cut off first, because their
// "text" is the changing progress text and not a caption.
QString Caption(const QWidget* widget) {
    if (widget->inherits("QProgressBar"))
        return {};
    const QVariant title = widget->property("title");
    return title.isValid() ? title.toString() : widget->property("text").toString();
}

// One control with its expected state. "enabled" is the effective state, so a child of an
// unchecked checkable group counts as disabled although the group itself is enabled. "checked"
// stays false for classes that have no such property.
struct ControlCase {
    const char* name;
    const char* className;
    const char* parent;
    const char* caption;
    bool enabled;
    bool checked;
};

// As the window stands after its start-up sequence in query mode.
const ControlCase kControls[] = {
    {"RadioGroup1", "QGroupBox", "MainForm", "", true, false},
    {"ModeKeyRadioButton", "QRadioButton", "MainForm", "Сбор по запросу", true, true},
    {"ModeIDRadioButton", "QRadioButton", "MainForm", "Сбор по ID компании", true, false},
    {"GroupBox1", "QGroupBox", "MainForm", "", true, false},
    {"CityGroupBox", "QGroupBox", "GroupBox1", "Фильтровать по городу/региону", true, false},
    {"Label6", "QLabel", "CityGroupBox", "Введите название", false, false},
    {"CityPartEdit", "QLineEdit", "CityGroupBox", "", false, false},
    {"Label7", "QLabel", "CityGroupBox", "Город/Регион", false, false},
    {"CityComboBox", "QComboBox", "CityGroupBox", "", false, false},
    {"Label1", "QLabel", "GroupBox1", "Выберите рубрики (в скобках - КОД рубрики)", true, false},
    {"Label5", "QLabel", "GroupBox1", "Не выбирайте рубрики, если нужны все рубрики", true, false},
    {"CatsTree", "QTreeWidget", "GroupBox1", "", true, false},
    {"Label3", "QLabel", "GroupBox1", "Фильтр по должности/названию компании:", true, false},
    {"KeyEdit", "QLineEdit", "GroupBox1", "", true, false},
    {"GroupBox3", "QGroupBox", "GroupBox1", "Применять фильтр к результатам поиска", true, false},
    {"PositionRadioButton", "QRadioButton", "GroupBox3", "По должности", true, true},
    {"CompanyRadioButton", "QRadioButton", "GroupBox3", "По названию компании", true, false},
    {"GroupBox4", "QGroupBox", "GroupBox1", "Период", true, false},
    {"PeriodAllRadioButton", "QRadioButton", "GroupBox4", "Весь", true, false},
    {"PeriodDayRadioButton", "QRadioButton", "GroupBox4", "Сутки", true, false},
    {"Period3DaysRadioButton", "QRadioButton", "GroupBox4", "3 дня", true, true},
    {"PeriodWeekRadioButton", "QRadioButton", "GroupBox4", "Неделя", true, false},
    {"PeriodMonthRadioButton", "QRadioButton", "GroupBox4", "Месяц", true, false},
    {"GroupBox5", "QGroupBox", "GroupBox1", "Работодатели", true, false},
    {"EmployerAllRadioButton", "QRadioButton", "GroupBox5", "Все", true, true},
    {"EmployerDirectRadioButton", "QRadioButton", "GroupBox5", "Прямые", true, false},
    {"EmployerAgencyRadioButton", "QRadioButton", "GroupBox5", "Кадровые агентства", true, false},
    {"GroupBox2", "QGroupBox", "MainForm", "", true, false},
    {"Label4", "QLabel", "GroupBox2", "Введите ID компании", false, false},
    {"IDEdit", "QLineEdit", "GroupBox2", "", false, false},
    {"Label2", "QLabel", "MainForm", "Логи", true, false},
    {"OpenFolderButton", "QPushButton", "MainForm", "Открыть папку с результатами", false, false},
    {"LogsMemo", "QPlainTextEdit", "MainForm", "", true, false},
    {"UseProxyCheckBox", "QCheckBox", "MainForm", "Использовать прокси", true, false},
    {"ProxyEdit", "QLineEdit", "MainForm", "", true, false},
    {"StartButton", "QPushButton", "MainForm", "СТАРТ", true, false},
    {"XlsxCheckBox", "QCheckBox", "MainForm", "Сохранять также в Excel (.xlsx)", true, true},
    {"OnlyNewCheckBox", "QCheckBox", "MainForm", "Только новые вакансии", true, false},
    {"ContactsCheckBox", "QCheckBox", "MainForm", "Искать контакты в описании", true, true},
    {"LoadPhonesCheckBox", "QCheckBox", "MainForm", "Заходить в карточки за телефонами", true, false},
    {"ConnectionsLabel", "QLabel", "MainForm", "Одновременных запросов", true, false},
    {"ConnectionsSpinBox", "QSpinBox", "MainForm", "4", true, false},
    {"PauseButton", "QPushButton", "MainForm", "пауза", true, false},
    {"StopButton", "QPushButton", "MainForm", "стоп", true, false},
    {"ProgressBar", "QProgressBar", "MainForm", "", true, false},
    {"StagesProgressBar", "QProgressBar", "MainForm", "", true, false},
};

TEST_F(Window, everyControlHasItsNameParentCaptionAndInitialState) {
    const auto form = open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Парсер вакансий Trudomir"));
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        const auto* widget = form->findChild<QWidget*>(QLatin1String(c.name));
        // Fatal, because the lines below dereference the widget.
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(c.className)) << widget->metaObject()->className();
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent));
        EXPECT_EQ(Caption(widget), QString::fromUtf8(c.caption));
        EXPECT_EQ(widget->isEnabled(), c.enabled);
        // A missing property yields an invalid variant, which reads as false, so labels and edits
        // can share this check with the buttons.
        EXPECT_EQ(widget->property("checked").toBool(), c.checked);
        // isVisible is true only if all the parents are shown too, so this also covers the groups
        // around the control.
        EXPECT_TRUE(widget->isVisible());
    }
    EXPECT_TRUE(form->CityGroupBox->isCheckable());
    EXPECT_FALSE(form->CityComboBox->isEditable());
    EXPECT_EQ(form->CityComboBox->maxVisibleItems(), 20);
    EXPECT_EQ(form->ProgressBar->value(), 0);
    EXPECT_EQ(form->StagesProgressBar->value(), 0);
    // A bar that has had no progress yet still shows the full wording, with zeros.
    EXPECT_EQ(form->ProgressBar->toolTip(), QStringLiteral("0 из 0, осталось 0"));
    // Neither timer may run in an idle window; the interval of Timer2 is set from the start all
    // the same.
    EXPECT_FALSE(form->ResumeTimer->isActive());
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_EQ(form->Timer2->interval(), 1000);
    // The greeting is the whole log: a start-up that goes well adds no line and shows no box.
    EXPECT_EQ(form->LogsMemo->toPlainText(),
              QStringLiteral("Спасибо, что пользуетесь парсером от сервиса Velmarko!"));
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
}

// The options table names the window's controls: each is there, and a number's
// allows what the command line does.
TEST_F(Window, everyControlTheOptionsTableNamesIsTheWindows) {
    const auto form = open();
    for (const scraper::RunOption& option : scraper::RunOptions()) {
        SCOPED_TRACE(option.key);
        // An option names one control, or one for each of its choices as radio buttons do, or none
        // at all; in the last case the list stays empty and there is nothing to check.
        QStringList names;
        if (option.control)
            names.append(QLatin1String(option.control));
        for (const scraper::OptionChoice& choice : option.choices)
            names.append(QLatin1String(choice.control));
        for (const QString& name : names) {
            const QWidget* control = form->findChild<QWidget*>(name);
            ASSERT_NE(control, nullptr) << name.toStdString();
            // Finding the name is not enough: the control must also belong to this top-level
            // window.
            EXPECT_EQ(control->window(), form.get());
        }
        // A number's control allows what the command line does.
        if (const auto* box =
                option.control ? form->findChild<QSpinBox*>(QLatin1String(option.control)) : nullptr) {
            // If the two ranges drifted apart, the window could offer a number the command line
            // refuses, or hide one it accepts.
            EXPECT_EQ(box->minimum(), option.min);
            EXPECT_EQ(box->maximum(), option.max);
        }
    }
}

// Each option is one row all the way: from the window's controls to the value,
// into the store and back, out as the runner's flags and back, and into the
// controls again, every row unchanged.
TEST_F(Window, everyOptionGoesFromTheWindowThroughTheStoreAndTheRunnersFlagsAndBack) {
    const auto form = open();
    // Hides the fixture's folder of the same name, so the database does not land among the form's
    // own files.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    store::OpenedStore opened = store::OpenStore(dir.filePath(QStringLiteral("vacancies.sqlite")));
    ASSERT_NE(opened.store, nullptr) << opened.message.toStdString();
    for (const scraper::RunOption& option : scraper::RunOptions()) {
        SCOPED_TRACE(option.key);
        // Starts from the defaults and changes a single option, so a failure points at the row
        // named in the trace.
        scraper::RunSettings expected;
        option.set(expected, testsupport::OtherValue(option));
        // The runner has no flag for the mode: a company's number says it.
        if (QLatin1StringView(option.key) == QLatin1StringView("company_id"))
            expected.mode = scraper::Mode::Company;
        // The same rule from the other side: the mode row needs a company number, or its flags
        // would have nothing that tells the mode.
        if (QLatin1StringView(option.key) == QLatin1StringView("mode"))
            expected.companyId = QStringLiteral("4815");
        if (QLatin1StringView(option.key) == QLatin1StringView("filter"))
            expected.keyword = QStringLiteral("кассир");
        // Both rows end up with the same pair, the switch on and an address, whatever OtherValue
        // gave for either of them.
        if (QLatin1StringView(option.key) == QLatin1StringView("proxy") ||
            QLatin1StringView(option.key) == QLatin1StringView("use_proxy")) {
            expected.useProxy = true;
            expected.proxy = QStringLiteral("127.0.0.1:3128");
        }
        // Guards the test itself: a value equal to the default would come through every stage even
        // if the option were dropped on the way.
        ASSERT_NE(option.get(expected), option.get(scraper::RunSettings{}));
        // The window: what it has no control for (the categories, the city, the limit) it is given by hand.
        const auto throughWindow = [&](const scraper::RunSettings& given) {
            // Writes the settings into the controls and reads them back, so an option that one
            // direction forgets shows up as a difference from what was given.
            app::ShowRunSettings(*form, given);
            scraper::RunSettings shown = app::ReadRunSettings(*form);
            shown.categories = given.categories;
            shown.cityId = given.cityId;
            // An option without any control cannot come back from the window, so its value is
            // carried over through the table's own get and set.
            if (!option.control && option.choices.empty())
                option.set(shown, option.get(given));
            return shown;
        };
        scraper::RunSettings value = throughWindow(expected);
        // Fatal, because the store and the flags below carry on with this value.
        ASSERT_EQ(value, expected);

        // The store: a run begun with it and cut short comes back as it was; the proxy is the one set now.
        const qint64 run = opened.store->beginRun(value, QDateTime::currentDateTime());
        // beginRun returns 0 when it fails, and the reason is then in failure().
        ASSERT_NE(run, 0) << opened.store->failure().toStdString();
        // The run has been begun and not yet ended, which is what makes it the unfinished one to
        // be found here.
        const std::optional<store::UnfinishedRun> unfinished = opened.store->latestUnfinished();
        ASSERT_TRUE(unfinished.has_value());
        // The first argument is what the store kept, the second stands for the settings of the
        // moment; here both come from the same value, so the result has to equal it again.
        value = scraper::ResumedSettings(unfinished->settings, value, {});
        EXPECT_EQ(value, expected);
        // Ended as finished, this run no longer counts as unfinished when the next row asks for
        // its own.
        opened.store->endRun(run, store::RunState::Finished, QDateTime::currentDateTime());

        // The runner's command line.
        QStringList flags;
        // Flags are written just for rows that differ from the defaults. The comparison after
        // parsing therefore also shows that the parser fills in the same defaults as an empty
        // RunSettings.
        for (const scraper::RunOption& row : scraper::RunOptions())
            if (row.flag && row.get(value) != row.get(scraper::RunSettings{}))
                flags += testsupport::FlagsOf(row, value);
        const collect::CollectParse parse = collect::ParseCollectOptions(flags);
        ASSERT_TRUE(parse.error.isEmpty()) << parse.error.toStdString();
        EXPECT_EQ(parse.options.settings, value);

        // What the flags gave goes through the controls once more, which closes the circle at the
        // value the row began with.
        EXPECT_EQ(throughWindow(parse.options.settings), expected);
        // One form serves all the rows, so it goes back to the defaults before the next option is
        // tried.
        app::ShowRunSettings(*form, scraper::RunSettings{});
    }
}

TEST_F(Window, tabOrderFollowsTheDesign) {
    const auto form = open();
    QStringList order;
    // The focus chain is a ring, so a walk from any member comes back to it. Starting at the START
    // button also fixes where the expected list begins.
    QWidget* widget = form->StartButton;
    do {
        // A spin box's edit is the box itself to the user.
        const bool innerEdit = qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr;
        // Keeps what Tab can reach and what has a name. Enabled state is not asked, so
        // OpenFolderButton, disabled at the start, still has its place in the list.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty() && !innerEdit)
            order.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != form->StartButton);
    const QStringList expected =
        QStringLiteral(
            "StartButton PauseButton StopButton ContinueButton OpenFolderButton LogsMemo ModeKeyRadioButton "
            "ModeIDRadioButton CatsTree "
            "KeyEdit "
            "PositionRadioButton CompanyRadioButton PeriodAllRadioButton PeriodDayRadioButton "
            "Period3DaysRadioButton PeriodWeekRadioButton PeriodMonthRadioButton EmployerAllRadioButton "
            "EmployerDirectRadioButton EmployerAgencyRadioButton SplitCheckBox CityGroupBox CityPartEdit "
            "CityComboBox "
            "IDEdit "
            "UseProxyCheckBox ProxyEdit XlsxCheckBox OnlyNewCheckBox ContactsCheckBox LoadPhonesCheckBox "
            "ConnectionsSpinBox")
            .split(u' ');
    EXPECT_EQ(order, expected);
}

// Run on the offscreen platform's screen and again on one of 1280 x 680
// (tests/app/CMakeLists.txt): the window opens at the designed size where the
// free area allows it, else as high as the free area; down to its least size
// every control stays inside the window, clear of the others, and the tree
// and the log pane show five lines.
using WindowOnScreen = Window;

// Where a control lies in the window.
QRect InWindow(const QWidget* widget) {
    // geometry() is relative to the parent, which for a control inside a group is not the window;
    // mapTo adds up the offsets of all the levels between.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

TEST_F(WindowOnScreen, opensWithinTheFreeAreaAndKeepsEveryControlInReachDownToFiveLines) {
    const auto form = open();
    // The free area is the screen without the parts the desktop reserves for panels.
    const QRect free = form->screen()->availableGeometry();
    // The native window handle, and with it the frame's margins, exists here because open() has
    // already shown the form.
    const QMargins frame = form->windowHandle()->frameMargins();
    const QSize designed(817, 742);
    EXPECT_EQ(form->minimumWidth(), designed.width());
    EXPECT_LT(form->minimumHeight(), 600);
    // The form must agree with PlaceWindow, given the same designed size, least size, free area
    // and frame. The height is also worked out by hand below, so an error in PlaceWindow would not
    // pass unseen.
    const WindowPlace expected = PlaceWindow(designed, form->minimumSize(), free, frame);
    EXPECT_EQ(form->size(), expected.client);
    // With 680 free pixels and no frame, min(742, 680) gives 680; with 900 free pixels the
    // designed 742 stays.
    EXPECT_EQ(form->height(), std::min(designed.height(), free.height() - frame.top() - frame.bottom()));
    EXPECT_EQ(form->frameGeometry().topLeft(), expected.frame.topLeft());
    EXPECT_GE(form->frameGeometry().top(), free.top());
    EXPECT_LE(form->frameGeometry().bottom(), free.bottom());

    // Collapsed, the tree would have just two rows and no fifth one to look for.
    for (int i = 0; i < form->CatsTree->topLevelItemCount(); ++i)
        form->CatsTree->topLevelItem(i)->setExpanded(true);
    // Ten lines after the greeting are more than the five that must be in view, so the pane has
    // something to scroll.
    for (int i = 1; i <= 10; ++i)
        form->LogsMemo->appendPlainText(QStringLiteral("строка %1").arg(i));

    // The controls side by side in the window and in the query group.
    const QList<QList<QWidget*>> neighbours{
        {form->ModeKeyRadioButton, form->ModeIDRadioButton, form->Label2, form->OpenFolderButton,
         form->LogsMemo, form->UseProxyCheckBox, form->ProxyEdit, form->StartButton, form->XlsxCheckBox,
         form->OnlyNewCheckBox, form->ContactsCheckBox, form->LoadPhonesCheckBox, form->ConnectionsLabel,
         form->ConnectionsSpinBox, form->PauseButton, form->StopButton, form->ProgressBar,
         form->StagesProgressBar},
        {form->CityGroupBox, form->Label1, form->Label5, form->CatsTree, form->Label3, form->KeyEdit,
         form->GroupBox3, form->GroupBox4, form->GroupBox5}};
    // Compares each pair within a group once, since j starts after i. Geometries can be compared
    // because the members of a group share a parent: the window for the first, GroupBox1 for the
    // second. The frame RadioGroup1 is left out, as the mode buttons are its siblings and lie over
    // it.
    const auto overlaps = [&] {
        QStringList pairs;
        for (const QList<QWidget*>& group : neighbours)
            for (qsizetype i = 0; i < group.size(); ++i)
                for (qsizetype j = i + 1; j < group.size(); ++j)
                    if (group[i]->geometry().intersects(group[j]->geometry()))
                        pairs.append(group[i]->objectName() + u'+' + group[j]->objectName());
        return pairs;
    };
    form->resize(designed);
    // A resize may take effect only after events have been handled, so the size is awaited before
    // anything is measured.
    ASSERT_TRUE(WaitUntil([&] { return form->size() == designed; }));
    // The layout at the designed size is the yardstick for the smaller sizes below.
    const QStringList designedOverlaps = overlaps();
    EXPECT_EQ(designedOverlaps, QStringList());

    // The size the window opened with and the least it allows. On a large screen the first equals
    // the designed size, and the loop still covers the least one.
    for (const QSize size : {expected.client, form->minimumSize()}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        form->resize(size);
        ASSERT_TRUE(WaitUntil([&] { return form->size() == size; }));
        for (const ControlCase& c : kControls) {
            const auto* widget = form->findChild<QWidget*>(QLatin1String(c.name));
            const QRect place = widget->geometry();
            // QRect::bottom() is top + height - 1, so the last pixel row inside a parent of height
            // h is h - 1. Both checks are needed: a control can lie within the window's rectangle
            // and still be cut off by its group.
            EXPECT_TRUE(place.top() >= 0 && place.bottom() < widget->parentWidget()->height()) << c.name;
            EXPECT_TRUE(form->rect().contains(InWindow(widget))) << c.name;
        }
        EXPECT_EQ(overlaps(), designedOverlaps);

        // The fifth row of the tree and the fifth line of the pane in full view.
        QTreeWidgetItem* fifth = form->CatsTree->itemBelow(form->CatsTree->itemBelow(
            form->CatsTree->itemBelow(form->CatsTree->itemBelow(form->CatsTree->topLevelItem(0)))));
        // Null if the tree had fewer than five visible rows; the checks below need the item.
        ASSERT_NE(fifth, nullptr);
        // visualItemRect is measured from the viewport, so the tree must be scrolled to its top
        // for the fifth row's place to mean anything.
        form->CatsTree->scrollToTop();
        EXPECT_LE(form->CatsTree->visualItemRect(fifth).bottom(), form->CatsTree->viewport()->height());
        // For the same reason the pane goes back to its start: the added lines may have scrolled
        // it down, and cursorRect is relative to the viewport too.
        form->LogsMemo->moveCursor(QTextCursor::Start);
        // Blocks count from 0, so number 4 is the fifth line.
        const QTextCursor fifthLine(form->LogsMemo->document()->findBlockByNumber(4));
        EXPECT_LE(form->LogsMemo->cursorRect(fifthLine).bottom(), form->LogsMemo->viewport()->height());
    }
}

TEST_F(Window, resizingKeepsTheAnchors) {
    const auto form = open();
    const auto before = [&](QWidget* w) { return w->geometry(); };
    // Taken before the resize; each expectation below is one of these rectangles moved or
    // stretched.
    const QRect tree = before(form->CatsTree), memo = before(form->LogsMemo), key = before(form->KeyEdit),
                start = before(form->StartButton), stop = before(form->StopButton),
                bar = before(form->StagesProgressBar), label1 = before(form->Label1),
                group2 = before(form->GroupBox2);
    // This is 100 pixels more each way than the designed 817 x 742, so the offsets of 100 below
    // hold for a window that opened at that size.
    form->resize(917, 842);
    ASSERT_TRUE(WaitUntil([&] { return form->size() == QSize(917, 842); }));
    // adjusted() moves single edges and translated() moves the whole rectangle. Adding 100 to the
    // bottom edge alone means the tree is held at top and bottom and grows, while its width stays.
    EXPECT_EQ(form->CatsTree->geometry(), tree.adjusted(0, 0, 0, 100));
    EXPECT_EQ(form->GroupBox2->geometry(), group2.adjusted(0, 0, 0, 100));
    EXPECT_EQ(form->LogsMemo->geometry(), memo.adjusted(0, 0, 100, 100));
    // Controls below the tree keep their size and move down with the bottom edge; the stop button
    // is held at the right edge as well, so it moves both ways.
    EXPECT_EQ(form->KeyEdit->geometry(), key.translated(0, 100));
    EXPECT_EQ(form->StartButton->geometry(), start.translated(0, 100));
    EXPECT_EQ(form->StopButton->geometry(), stop.translated(100, 100));
    // The top and bottom edges move by 100 and so does the right one: the bar keeps its height,
    // follows the bottom of the window and grows in width.
    EXPECT_EQ(form->StagesProgressBar->geometry(), bar.adjusted(0, 100, 100, 100));
    // The last pixel row of a window 842 high is 841, so the bar ends flush with the window.
    EXPECT_EQ(form->StagesProgressBar->geometry().bottom(), 841);
    EXPECT_EQ(form->Label1->geometry(), label1);
}

TEST_F(Window, cityGroupBoxEnablesAndDisablesItsChildrenKeepingTheirContent) {
    const auto form = open();
    form->CityGroupBox->setChecked(true);
    // The casts give the list a single element type, which the braces could not deduce from
    // labels, an edit and a combo box.
    for (QWidget* child : {static_cast<QWidget*>(form->Label6), static_cast<QWidget*>(form->CityPartEdit),
                           static_cast<QWidget*>(form->Label7), static_cast<QWidget*>(form->CityComboBox)})
        EXPECT_TRUE(child->isEnabled()) << child->objectName().toStdString();
    // Put in while the group is on, so that the count at the end shows whether switching the
    // filter off empties the list.
    form->CityComboBox->addItem(QStringLiteral("Москва"), QStringLiteral("1"));
    form->CityGroupBox->setChecked(false);
    EXPECT_FALSE(form->CityPartEdit->isEnabled());
    EXPECT_FALSE(form->CityComboBox->isEnabled());
    EXPECT_EQ(form->CityComboBox->count(), 1);
}

TEST_F(Window, modeSwitchTogglesTheModeControlsAndLeavesTheRestAlone) {
    const auto form = open();
    // Switches the city filter on first: its children would otherwise be disabled from the start
    // and could not show that the mode leaves them alone.
    form->CityGroupBox->setChecked(true);
    // Differs from the three days set at the start, so a mode switch that reset the period would
    // be noticed.
    form->PeriodWeekRadioButton->setChecked(true);
    const QList<QWidget*> queryControls{form->Label1,
                                        form->CatsTree,
                                        form->Label3,
                                        form->KeyEdit,
                                        form->GroupBox3,
                                        form->PositionRadioButton,
                                        form->CompanyRadioButton,
                                        form->GroupBox4,
                                        form->PeriodAllRadioButton,
                                        form->PeriodDayRadioButton,
                                        form->Period3DaysRadioButton,
                                        form->PeriodWeekRadioButton,
                                        form->PeriodMonthRadioButton,
                                        form->GroupBox5,
                                        form->EmployerAllRadioButton,
                                        form->EmployerDirectRadioButton,
                                        form->EmployerAgencyRadioButton};
    // Label5 and the city group lie in GroupBox1 together with the controls that are switched off.
    // The mode must therefore disable those one by one, because disabling GroupBox1 as a whole
    // would take these with it.
    const QList<QWidget*> untouched{
        form->Label5,           form->CityGroupBox, form->CityPartEdit,       form->CityComboBox,
        form->UseProxyCheckBox, form->ProxyEdit,    form->LoadPhonesCheckBox, form->StartButton,
        form->PauseButton,      form->StopButton};

    form->ModeIDRadioButton->click();
    EXPECT_TRUE(form->ModeIDRadioButton->isChecked());
    EXPECT_FALSE(form->ModeKeyRadioButton->isChecked());
    for (QWidget* widget : queryControls)
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_TRUE(form->Label4->isEnabled());
    EXPECT_TRUE(form->IDEdit->isEnabled());
    // Asks the form for its own focus widget, which does not depend on the window being the active
    // one.
    EXPECT_EQ(form->focusWidget(), form->IDEdit);
    for (QWidget* widget : untouched)
        EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    // Controls that are switched off keep what was chosen in them, so coming back to the query
    // mode finds the same choices.
    EXPECT_TRUE(form->CityGroupBox->isChecked());
    EXPECT_TRUE(form->PeriodWeekRadioButton->isChecked());
    EXPECT_TRUE(form->EmployerAllRadioButton->isChecked());

    form->ModeKeyRadioButton->click();
    for (QWidget* widget : queryControls)
        EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_FALSE(form->Label4->isEnabled());
    EXPECT_FALSE(form->IDEdit->isEnabled());
    EXPECT_TRUE(form->PeriodWeekRadioButton->isChecked());
}

TEST_F(Window, startUpRestoresChoicesAndProxyWithoutRewritingTheProxyFile) {
    // Blanks at both ends make a rewrite visible: the field holds the trimmed text, so saving it
    // again at the start would change these bytes.
    const QByteArray proxyBytes = " host:8080\r\nsecond \r\n";
    WriteFile(path("proxy.txt"), proxyBytes);
    // The first line has the role in lower case while the catalogue writes Кассир; the node must
    // be ticked all the same. The second line names a category, not a role.
    lib::enc::writeTextFileLines(path("selected.txt"),
                                 {QStringLiteral("кассир (51)"), QStringLiteral("Склад (7)")});
    const auto form = open();

    // Trimming takes the blanks at the outer ends and leaves the line break between the two lines.
    EXPECT_EQ(form->ProxyEdit->text(), QStringLiteral("host:8080\r\nsecond"));
    EXPECT_EQ(ReadFile(path("proxy.txt")), proxyBytes);
    ASSERT_EQ(form->CatsTree->topLevelItemCount(), 2);
    const QTreeWidgetItem* sales = form->CatsTree->topLevelItem(0);
    EXPECT_EQ(sales->child(0)->checkState(0), Qt::Checked);
    // A tick on a role does not spread to the category above it.
    EXPECT_EQ(sales->checkState(0), Qt::Unchecked);
    EXPECT_EQ(form->CatsTree->topLevelItem(1)->checkState(0), Qt::Checked);
    // The category is open, so its ticked role is in sight, and it is the current and selected
    // node.
    EXPECT_TRUE(sales->isExpanded());
    EXPECT_EQ(form->CatsTree->currentItem(), sales);
    EXPECT_TRUE(sales->isSelected());
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
}

// Every choice of the window comes back at the next start: the run options
// the table remembers in the choices file (the categories and the proxy in
// their own files, as before), the workbook box and the chosen place.
TEST_F(Window, everyChoiceIsRememberedBetweenStarts) {
    // Outlives the block below, because the second start is compared with it.
    scraper::RunSettings chosen;
    {
        // The inner block is the first program run; the form is destroyed at its end, before the
        // second one opens on the same folder.
        const auto form = open();
        // The defaults are checked first, so that the values set below are known to differ from
        // them.
        EXPECT_EQ(form->ConnectionsSpinBox->value(), 4);
        EXPECT_FALSE(form->OnlyNewCheckBox->isChecked());
        EXPECT_EQ(form->OnlyNewCheckBox->text(), QStringLiteral("Только новые вакансии"));
        EXPECT_TRUE(form->XlsxCheckBox->isChecked());
        EXPECT_EQ(form->XlsxCheckBox->text(), QStringLiteral("Сохранять также в Excel (.xlsx)"));
        // Takes the options from the table, so a newly added remembered option is covered without
        // touching the test. Those of the Lines kind are left out.
        for (const scraper::RunOption& option : scraper::RunOptions())
            if (option.remembered != scraper::Remembered::No && option.kind != scraper::OptionKind::Lines)
                option.set(chosen, testsupport::OtherValue(option));
        chosen.proxy = QStringLiteral("ivan:secret@10.0.0.1:3128");
        chosen.cityId.clear(); // the place is chosen from the list below
        app::ShowRunSettings(*form, chosen);
        // The box starts ticked, so one click leaves it off, which the second start must show.
        form->XlsxCheckBox->click();
        // The second argument is the item's data, the number that stands for the place; the second
        // start must bring back both it and the visible name.
        form->CityComboBox->addItem(QStringLiteral("Казань"), QStringLiteral("88"));
        form->CityComboBox->setCurrentIndex(0);
        form->CityGroupBox->setChecked(true);
    }
    ASSERT_TRUE(QFile::exists(path("choices.ini")));
    EXPECT_EQ(ReadFile(path("proxy.txt")), QByteArray("ivan:secret@10.0.0.1:3128\r\n"));
    const auto form = open();
    scraper::RunSettings shown = app::ReadRunSettings(*form);
    shown.limit = chosen.limit; // no control of its own
    // The place's number is empty on both sides, as it was cleared above. The place itself is
    // checked below on the list.
    EXPECT_EQ(shown, chosen);
    EXPECT_FALSE(form->XlsxCheckBox->isChecked());
    EXPECT_TRUE(form->CityGroupBox->isChecked());
    EXPECT_EQ(form->CityComboBox->currentData().toString(), QStringLiteral("88"));
    EXPECT_EQ(form->CityPartEdit->text(), QStringLiteral("Казань"));
    // Shown as it was left, no lookup started.
    EXPECT_FALSE(form->Timer2->isActive());
}

// The files an earlier program kept the choices in are read once into the
// choices file and go; what is no value of the option leaves the default.
TEST_F(Window, choicesInTheFilesOfAnEarlierProgramAreReadOnce) {
    // Each row is a set of old files and what the window must show after them. The row with the
    // empty name writes no file and so gives the defaults.
    const struct {
        const char* file;
        QByteArray bytes;
        int connections;
        bool onlyNew, useProxy, xlsx;
    } cases[] = {
        {"", "", 4, false, false, true},
        {"all", "", 6, true, true, false},
        {"rubbish", "9\r\n", 4, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // All the rows share the fixture's folder; a choices file left by the row before would
        // already hold that row's values.
        QFile::remove(path("choices.ini"));
        // QByteArrayView compares the characters; == between two plain char pointers would compare
        // addresses.
        if (QByteArrayView(c.file) == "all") {
            WriteFile(path("connections.txt"), "6\r\n");
            WriteFile(path("newonly.txt"), "1\r\n");
            WriteFile(path("useproxy.txt"), "1\r\n");
            WriteFile(path("xlsx.txt"), "0\r\n");
        } else if (QByteArrayView(c.file) == "rubbish") {
            // No value here is usable: 9 is above the largest number of connections, 8, and a word
            // is neither 0 nor 1.
            for (const char* name : {"connections.txt", "newonly.txt", "useproxy.txt", "xlsx.txt"})
                WriteFile(path(name), name == std::string_view("connections.txt") ? "9\r\n" : "четыре");
        }
        // The first start reads the old files. The second can no longer do so, since they are
        // gone, and so shows that the values went into the choices file.
        for (int start = 0; start < 2; ++start) {
            const auto form = open();
            EXPECT_EQ(form->ConnectionsSpinBox->value(), c.connections);
            EXPECT_EQ(form->OnlyNewCheckBox->isChecked(), c.onlyNew);
            EXPECT_EQ(form->UseProxyCheckBox->isChecked(), c.useProxy);
            EXPECT_EQ(form->XlsxCheckBox->isChecked(), c.xlsx);
            // The files go in each case, even when their content was of no use.
            for (const char* name : {"connections.txt", "newonly.txt", "useproxy.txt", "xlsx.txt"})
                EXPECT_FALSE(QFile::exists(path(name))) << name;
        }
    }
}

TEST_F(Window, startUpWithoutCatalogueShowsTheErrorAndStaysUsable) {
    // The fixture has already written the catalogue, so it is taken away before the form opens.
    QFile::remove(path("cats.html"));
    const auto form = open();
    const auto boxes = AppMessageBox::takeRecorded();
    // Fatal, since the lines below index the first box; it also shows that the missing file is
    // reported just once.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Error);
    EXPECT_EQ(boxes[0].title, kApplicationTitle);
    EXPECT_TRUE(boxes[0].text.contains(QLatin1String("cats.html"))) << boxes[0].text.toStdString();
    EXPECT_EQ(form->CatsTree->topLevelItemCount(), 0);
    // The mode was never applied, so the company controls stay enabled.
    EXPECT_TRUE(form->IDEdit->isEnabled());
    // Choosing a mode by hand applies it even with an empty tree, so the company field goes off as
    // usual.
    form->ModeKeyRadioButton->click();
    EXPECT_FALSE(form->IDEdit->isEnabled());
}

TEST_F(Window, proxyFileHoldsTheTrimmedTextAfterEveryKeystroke) {
    const auto form = open();
    // A blank at each end makes the trimming visible during the typing and not just on the final
    // text.
    const QString typed = QStringLiteral(" 10.0.0.1:3128 ");
    for (qsizetype i = 0; i < typed.size(); ++i) {
        TypeText(form->ProxyEdit, typed.mid(i, 1));
        // After the first key, a blank, the file holds an empty line; after the second it holds
        // "1"; the closing blank leaves it as it was.
        const QByteArray expected = typed.left(i + 1).trimmed().toUtf8() + "\r\n";
        ASSERT_EQ(ReadFile(path("proxy.txt")), expected) << "after " << i + 1 << " keys";
    }
    // Emptying the field from code is saved like a keystroke and leaves a file with one empty
    // line.
    form->ProxyEdit->clear();
    EXPECT_EQ(ReadFile(path("proxy.txt")), QByteArray("\r\n"));
}

TEST_F(Window, proxyFileThatCannotBeWrittenShowsTheErrorAndKeepsTheText) {
    const auto form = open();
    // A folder under the file's name cannot be opened for writing, whatever the rights of the user
    // who runs the tests. It is made after the form has opened, so start-up does not meet it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("proxy.txt")));
    // A single key, because each one saves the file and so would bring a box of its own.
    TypeText(form->ProxyEdit, QStringLiteral("h"));
    const auto boxes = AppMessageBox::takeRecorded();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Error);
    EXPECT_FALSE(boxes[0].text.isEmpty());
    // A failed save must not undo what the user typed.
    EXPECT_EQ(form->ProxyEdit->text(), QStringLiteral("h"));
}

// The field as it looks, pixel for pixel, equals an unfocused field of its
// size showing `text` from its start.
bool LooksLikeAFieldHolding(QLineEdit* edit, const QString& text) {
    // The same parent gives the plain field the same inherited font and palette, so that only the
    // text can make the pictures differ. It lives as long as this call.
    QLineEdit plain(text, edit->parentWidget());
    plain.setGeometry(edit->geometry());
    // After a text is set the cursor stands at its end, and a long text would be drawn scrolled;
    // the cover shows its text from the start.
    plain.setCursorPosition(0);
    return edit->grab().toImage() == plain.grab().toImage();
}

TEST_F(Window, aProxyPasswordShowsAsStarsWhileTheFieldHasNoFocusAndIsUsedAsTyped) {
    WriteFile(path("proxy.txt"), "u:pw@h:3128\r\n");
    const auto form = open();
    QLineEdit* proxy = form->ProxyEdit;
    // The stars are just drawn over the field: text() still returns the password, and the settings
    // and the file take it from there.
    EXPECT_EQ(proxy->text(), QStringLiteral("u:pw@h:3128"));
    EXPECT_TRUE(LooksLikeAFieldHolding(proxy, QStringLiteral("u:***@h:3128")));

    // A field gets the application's focus only in an active window, so the window is activated
    // first and the focus awaited.
    form->activateWindow();
    proxy->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == proxy; }));
    // With the focus in it the field shows the real text, as the user has to be able to edit it.
    EXPECT_FALSE(LooksLikeAFieldHolding(proxy, QStringLiteral("u:***@h:3128")));
    // With everything selected, the first typed character replaces the old text.
    proxy->selectAll();
    TypeText(proxy, QStringLiteral("ivan:secret@h:1"));
    EXPECT_EQ(ReadFile(path("proxy.txt")), QByteArray("ivan:secret@h:1\r\n"));

    // Moving the focus to another field is what brings the stars back.
    form->KeyEdit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == form->KeyEdit; }));
    EXPECT_TRUE(LooksLikeAFieldHolding(proxy, QStringLiteral("ivan:***@h:1")));
    // Neither the settings nor the file may ever receive the stars, or a run would log in with
    // them.
    EXPECT_EQ(ReadRunSettings(*form).proxy, QStringLiteral("ivan:secret@h:1"));
    EXPECT_EQ(ReadFile(path("proxy.txt")), QByteArray("ivan:secret@h:1\r\n"));

    // Without a password the field shows its text as it is.
    proxy->setText(QStringLiteral("10.0.0.1:3128"));
    EXPECT_TRUE(LooksLikeAFieldHolding(proxy, QStringLiteral("10.0.0.1:3128")));
    // A list: every password hidden, and the file its owner's alone.
    proxy->setText(QStringLiteral("a:1, ivan:secret@h:2 напрямую"));
    EXPECT_TRUE(LooksLikeAFieldHolding(proxy, QStringLiteral("a:1, ivan:***@h:2 напрямую")));
    EXPECT_EQ(QFile::permissions(path("proxy.txt")) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
}

// The proxy field holds a login and an address in full and, empty, shows the
// forms it takes; "Сбор по ID компании" ends inside the frame around the modes.
TEST_F(Window, theProxyFieldFitsALoginAndAnAddressAndShowsItsFormsAndTheModeCaptionFitsItsFrame) {
    const auto form = open();
    QLineEdit* proxy = form->ProxyEdit;
    // The room for text is the field's width less the frame on both sides and 4 more pixels.
    const int room = proxy->width() - 2 * proxy->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
    for (const QString& text : {QStringLiteral("login:password@proxy.example.ru:3128"), kProxyForms})
        EXPECT_LE(proxy->fontMetrics().horizontalAdvance(text), room) << text.toStdString();
    EXPECT_EQ(proxy->placeholderText(), kProxyForms);
    for (const char* kind : {"хост:порт", "логин:пароль@хост:порт", "socks5://хост:порт"})
        EXPECT_TRUE(kProxyForms.contains(QString::fromUtf8(kind))) << kind;
    // Shown while the field has no focus too, through the cover that hides a password.
    QLineEdit hinted(proxy->parentWidget());
    hinted.setPlaceholderText(kProxyForms);
    hinted.setGeometry(proxy->geometry());
    EXPECT_EQ(proxy->grab().toImage(), hinted.grab().toImage());

    const QRadioButton* company = form->ModeIDRadioButton;
    // At its size hint or wider, the button shows its caption uncut.
    EXPECT_GE(company->width(), company->sizeHint().width());
    // Clear of the frame's line, with a margin.
    EXPECT_LE(company->geometry().right(), form->RadioGroup1->geometry().right() - 3);
}

// Hints on the proxy field (its forms, never its text) and on the options
// whose caption does not say what they do.
TEST_F(Window, hintsOnTheProxyFieldAndTheOptionsWhoseEffectIsNotObvious) {
    // The file holds a login and a host whose words do not occur in the hint's forms, so finding
    // either in the hint would mean that it quotes the field.
    WriteFile(path("proxy.txt"), "ivan:secret@host:3128\r\n");
    const auto form = open();
    const QString proxy = form->ProxyEdit->toolTip();
    for (const char* kind : {"адрес:порт", "логин:пароль@адрес:порт", "socks5://адрес:порт"})
        EXPECT_TRUE(proxy.contains(QString::fromUtf8(kind))) << kind;
    EXPECT_FALSE(proxy.contains(QStringLiteral("secret")));
    EXPECT_FALSE(proxy.contains(QStringLiteral("host")));
    EXPECT_TRUE(form->ConnectionsSpinBox->toolTip().contains(QStringLiteral("от 1 до 8")));
    // The label carries the same hint as the box, so pointing at either explains the number.
    EXPECT_EQ(form->ConnectionsLabel->toolTip(), form->ConnectionsSpinBox->toolTip());
    EXPECT_TRUE(form->OnlyNewCheckBox->toolTip().contains(QStringLiteral("прошлыми сборами")));
}

TEST_F(Window, closingSavesTheCheckedNodesOrAnEmptyFile) {
    {
        const auto form = open();
        form->CatsTree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
        form->CatsTree->topLevelItem(1)->setCheckState(0, Qt::Checked);
        // Closing is what saves here; the block then destroys the form before the file is read.
        form->close();
    }
    // One line per ticked node, in the order of the tree, as name and number. A ticked category
    // stands as its own line and its roles are not listed.
    EXPECT_EQ(lib::enc::readTextFileLines(path("selected.txt")),
              (QStringList{QStringLiteral("Продавец (52)"), QStringLiteral("Склад (7)")}));
    {
        // The second start finds both nodes ticked from the file, so unticking them leaves nothing
        // to save.
        const auto form = open();
        EXPECT_EQ(form->CatsTree->topLevelItem(1)->checkState(0), Qt::Checked);
        form->CatsTree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Unchecked);
        form->CatsTree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        form->close();
    }
    // The file must be emptied and not left alone, or the old ticks would come back at the next
    // start.
    EXPECT_EQ(ReadFile(path("selected.txt")), QByteArray());
}

// The ticks are kept as they change: a program killed without closing shows
// them at its next start as they were. The kill is real: the window runs in a
// child process (a death test), which gets the folder through the environment.
TEST(WindowKilled, ticksChangedBeforeAKillAreThereAtTheNextStart) {
    // In this style the child runs the test binary afresh instead of going on from a fork of a
    // process where Qt is already at work. That is why the code above the kill runs in the child
    // as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr char kFolder[] = "TRUDOMIR_TEST_TICKS_FOLDER";
    // The child runs this test again up to the kill: it takes the parent's folder.
    std::optional<QTemporaryDir> own;
    // The variable is unset in the parent and set in the child. The child therefore makes no
    // folder of its own, and "own" stays empty in it.
    if (!qEnvironmentVariableIsSet(kFolder)) {
        own.emplace();
        ASSERT_TRUE(own->isValid());
        WriteFile(own->filePath(QStringLiteral("cats.html")), kCatalogue);
        lib::enc::writeTextFileLines(own->filePath(QStringLiteral("selected.txt")),
                                     {QStringLiteral("Продавец (52)")});
        // Set before the child starts, as a process gets its environment from its parent at that
        // moment.
        qputenv(kFolder, QFile::encodeName(own->path()));
    }
    const QString folder = qEnvironmentVariable(kFolder) + u'/';
    // Clears the variable however the parent leaves the test; otherwise a repeated run in the same
    // process would take itself for the child.
    const auto unset = qScopeGuard([&] {
        if (own)
            qunsetenv(kFolder);
    });

    // Passes only if the child dies of SIGKILL. That signal cannot be caught, so neither the close
    // handler nor a destructor gets a chance to save, and what is on disk was written while the
    // ticks changed.
    EXPECT_EXIT(
        {
            AppMessageBox::setRecording(true);
            auto form = std::make_unique<TMainForm>(folder);
            form->show();
            form->activateWindow();
            QTreeWidget* tree = form->CatsTree;
            tree->setFocus();
            WaitUntil([&] { return QApplication::focusWidget() == tree; });
            // Space ticks or unticks the current node, as a user does from the keyboard.
            for (QTreeWidgetItem* node : {tree->topLevelItem(0)->child(1), tree->topLevelItem(1)}) {
                // Space acts on the current node. Продавец is ticked from the file and loses its
                // tick, while Склад starts without one and gets it, so the file must end with the
                // second alone.
                tree->setCurrentItem(node);
                PressKey(Qt::Key_Space);
            }
            std::fflush(nullptr);
            ::kill(::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    // Just the parent comes this far; it owns the folder that the child worked in.
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(lib::enc::readTextFileLines(own->filePath(QStringLiteral("selected.txt"))),
              QStringList{QStringLiteral("Склад (7)")});
    // This test has no fixture, and the switch in the block above was set in the child's memory,
    // so the parent turns recording on for itself and off again at the end.
    AppMessageBox::setRecording(true);
    const auto form = std::make_unique<TMainForm>(folder);
    form->show();
    EXPECT_EQ(form->CatsTree->topLevelItem(0)->child(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(form->CatsTree->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
    AppMessageBox::setRecording(false);
}

TEST_F(Window, startWithCityFilterOnAndNoPlaceChosenShowsTheMessageAndStartsNothing) {
    const auto form = open();
    // A marker from an imaginary earlier run: the check of the place must come before the list is
    // rebuilt, so the marker has to survive.
    form->CheckedCatsList = {QStringLiteral("earlier=1")};
    // With a category ticked, a start that went through would fill the list with something else.
    form->CatsTree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    form->CityGroupBox->setChecked(true);
    form->StartButton->click();
    const auto boxes = AppMessageBox::takeRecorded();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Plain);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Парсер вакансий Trudomir"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Задайте город/регион для фильтрации или отключите фильтрацию"));
    // No job was created, so the refusal came before any part of the run.
    EXPECT_TRUE(form->CurrentScraper.isNull());
    EXPECT_EQ(form->CheckedCatsList, QStringList{QStringLiteral("earlier=1")});
}

TEST_F(Window, everyCaptionHasGlyphsInItsFont) {
    const auto form = open();
    for (const ControlCase& c : kControls) {
        const auto* widget = form->findChild<QWidget*>(QLatin1String(c.name));
        const QFontMetrics metrics(widget->font());
        // Goes through the captions character by character, so the message can name the one the
        // font lacks; widgets without a caption pass with no check.
        for (const QChar ch : Caption(widget)) {
            EXPECT_TRUE(metrics.inFont(ch)) << c.name << ": U+" << std::hex << int(ch.unicode());
        }
    }
    // TRUDOMIR_SCREENSHOT names a PNG file that receives the window as drawn.
    const QString screenshot = qEnvironmentVariable("TRUDOMIR_SCREENSHOT");
    // Without the variable nothing is written and the test is just the check of the glyphs.
    if (!screenshot.isEmpty()) {
        EXPECT_TRUE(form->grab().save(screenshot));
    }
}

} // namespace

namespace {

// The texts of a standard context menu's actions, without their shortcuts.
QStringList MenuTexts(const std::unique_ptr<QMenu>& menu) {
    // The caller hands over the menu in a unique_ptr, because createStandardContextMenu leaves it
    // to the caller to delete; the texts are copied out before it goes.
    QStringList texts;
    // An action's text may carry its shortcut after a tab: of "&Копировать" followed by a tab and
    // Ctrl+C the first section is kept. Separators have no text to compare.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text().section(u'\t', 0, 0));
    return texts;
}

TEST_F(Window, qtsOwnTextsAreRussian) {
    // Must stay alive for the whole test and come before the form, so that the texts asked for
    // below are already translated.
    const TQtRussian russian;
    ASSERT_TRUE(russian.loaded()) << "Qt's Russian translation is missing: scripts/install-deps installs it";
    const auto form = open();
    EXPECT_EQ(
        MenuTexts(std::unique_ptr<QMenu>(form->KeyEdit->createStandardContextMenu())),
        (QStringList{QStringLiteral("&Отменить действие"), QStringLiteral("&Повторить действие"),
                     QStringLiteral("&Вырезать"), QStringLiteral("&Копировать"), QStringLiteral("В&ставить"),
                     QStringLiteral("Удалить"), QStringLiteral("Выделить всё")}));
    // The pane is read-only, so its menu has no undo, cut, paste or delete, just copying and
    // selecting.
    form->LogsMemo->selectAll();
    EXPECT_EQ(MenuTexts(std::unique_ptr<QMenu>(form->LogsMemo->createStandardContextMenu())),
              (QStringList{QStringLiteral("&Копировать"), QStringLiteral("Выделить всё")}));
    // The box is never shown; its buttons get their texts when it is built.
    QMessageBox box(QMessageBox::NoIcon, kStartupCheckCaption, QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Нет"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Внимание!"));
}

TEST_F(Window, logPaneTakesNoEditingButSelectsAndCopies) {
    const auto form = open();
    QPlainTextEdit* pane = form->LogsMemo;
    pane->appendPlainText(QStringLiteral("01.12.2026 12:00:00: Начинаем работу."));
    const QString logged = pane->toPlainText();
    // Gives Ctrl+V something to paste; with an empty clipboard that key would prove nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("вставка"));
    pane->setFocus();
    // Keys go to the widget with the focus, so it is awaited before the first one.
    ASSERT_TRUE(WaitUntil([&] { return pane->hasFocus(); }));

    PressKeys(QStringLiteral("abc ыва"));
    // Ctrl+A comes first, so Delete, Backspace, cut and paste would each hit the whole text if the
    // pane let them through.
    for (const auto& [key, modifiers] : std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_A, Qt::ControlModifier},
             {Qt::Key_Delete, Qt::NoModifier},
             {Qt::Key_Backspace, Qt::NoModifier},
             {Qt::Key_X, Qt::ControlModifier},
             {Qt::Key_V, Qt::ControlModifier},
             {Qt::Key_Return, Qt::NoModifier},
             {Qt::Key_Z, Qt::ControlModifier},
             {Qt::Key_Y, Qt::ControlModifier},
             {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}})
        PressKey(key, modifiers);
    EXPECT_EQ(pane->toPlainText(), logged);
    // No undo step exists either, so the lines that the program itself appends cannot be taken
    // back with Ctrl+Z.
    EXPECT_FALSE(pane->document()->isUndoAvailable());

    PressKey(Qt::Key_A, Qt::ControlModifier);
    PressKey(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), logged);
    // From the very start, Shift+End selects the first line, and that is the greeting.
    pane->moveCursor(QTextCursor::Start);
    PressKey(Qt::Key_End, Qt::ShiftModifier);
    PressKey(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kGreeting);
}

TEST_F(Window, focusedButtonsAnswerEnterAsWellAsSpace) {
    const auto form = open();
    // START with the city filter on and no place chosen only shows its message.
    form->CityGroupBox->setChecked(true);
    for (QPushButton* button : {form->StartButton, form->PauseButton, form->StopButton}) {
        SCOPED_TRACE(button->objectName().toStdString());
        button->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return button->hasFocus(); }));
        // Made anew for each button, so its count starts at zero.
        const QSignalSpy clicks(button, &QAbstractButton::clicked);
        // Return is the main key and Enter the one on the number pad; Qt tells them apart, so both
        // are pressed.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            PressKey(key);
        EXPECT_EQ(clicks.count(), 3);
    }
    // All three come from START, one for each key; pausing and stopping without a run show
    // nothing.
    EXPECT_EQ(AppMessageBox::takeRecorded().size(), 3);
    EXPECT_TRUE(form->CurrentScraper.isNull());
}

// The bars as the job sets them: each shows its tooltip's text; the page bar
// adds the time left once a few pages are done, at the pace the error pauses
// slow but the user's pause does not; a full bar has none left; a stopped
// run's bars stay where they stood, without what is left.
TEST_F(Window, progressBarsShowTheirTooltipsTextAndThePageBarTheTimeLeft) {
    const auto form = open();
    auto* pages = qobject_cast<TGradientProgressBar*>(form->ProgressBar);
    auto* stages = qobject_cast<TGradientProgressBar*>(form->StagesProgressBar);
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(stages, nullptr);
    // The clock of both bars, in milliseconds, read through the captured reference: setting it
    // moves time on without waiting.
    qint64 now = 0;
    pages->setClock([&] { return now; });
    stages->setClock([&] { return now; });
    for (const TGradientProgressBar* bar : {pages, stages}) {
        // The text before any job is the same as the tooltip the window starts with.
        EXPECT_EQ(bar->text(), QStringLiteral("0 из 0, осталось 0"));
        EXPECT_EQ(bar->text(), bar->toolTip());
    }

    // The job is never started; the test emits its signals itself. QPointer does not own it, so
    // the test deletes it further down.
    const QPointer<TScraper> job = TScraper::Create();
    form->ShowJob(*job);
    // A page's last vacancy done: the page bar at the page's end, the page's bar full.
    const auto showPage = [&](qint64 ms, int position) {
        // The clock is set before the signals, as the bars read it while handling them.
        now = ms;
        emit job->progressChanged(position, 400);
        emit job->stagesProgressChanged(25, 25);
        emit job->pageDone();
    };
    showPage(1000, 25);
    EXPECT_EQ(pages->text(), QStringLiteral("25 из 400, осталось 375"));
    showPage(3000, 50);
    showPage(5000, 75);
    // After three pages there is still no time left in the text, so it equals the tooltip.
    EXPECT_EQ(pages->text(), pages->toolTip());
    showPage(7000, 100);
    EXPECT_EQ(pages->toolTip(), QStringLiteral("100 из 400, осталось 300"));
    // From the end of the first page 75 vacancies took 6 s, so the remaining 300 would take 24 s,
    // which is shown as 30. The tooltip stays without the time.
    EXPECT_EQ(pages->text(), QStringLiteral("100 из 400, осталось 300, ≈ 30 с"));
    // An error pause slows the pace.
    showPage(37000, 125);
    // Now 100 vacancies took 36 s, since the 30 s of waiting count: 275 more would take 99 s,
    // shown as 2 minutes.
    EXPECT_EQ(pages->text(), QStringLiteral("125 из 400, осталось 275, ≈ 2 мин"));
    // Within a page the time left stays the page's.
    emit job->stagesProgressChanged(0, 25);
    emit job->progressChanged(126, 400);
    emit job->stagesProgressChanged(1, 25);
    // The counts move with each vacancy, while the time is worked out again when a page is done.
    EXPECT_EQ(pages->text(), QStringLiteral("126 из 400, осталось 274, ≈ 2 мин"));
    EXPECT_EQ(stages->text(), QStringLiteral("1 из 25, осталось 24"));
    EXPECT_EQ(stages->text(), stages->toolTip());
    // Ten minutes of the user's pause are no part of the pace: the next page
    // comes two seconds of work later (counted, the pause would make it ≈ 21 мин).
    now = 38000;
    // The pause lasts from 38000 to 638000, and these 600 s are taken out of the pace.
    pages->setUserPaused(true);
    now = 638000;
    pages->setUserPaused(false);
    showPage(639000, 150);
    // Without the pause 125 vacancies took 38 s, so 250 more would take 76 s, shown as 1 minute.
    EXPECT_EQ(pages->text(), QStringLiteral("150 из 400, осталось 250, ≈ 1 мин"));

    // Drops the remaining count from both texts, and from the tooltips with them, but leaves the
    // positions.
    emit job->progressStopped();
    EXPECT_EQ(pages->text(), QStringLiteral("150 из 400"));
    EXPECT_EQ(pages->toolTip(), pages->text());
    EXPECT_EQ(stages->text(), QStringLiteral("25 из 25"));
    EXPECT_EQ(stages->toolTip(), stages->text());
    delete job.data();

    // The next run counts what is left again, its pace its own; at its end,
    // the vacancies out of reach not gone through, a full bar has no time left.
    const QPointer<TScraper> next = TScraper::Create();
    form->ShowJob(*next);
    // Attaching a new job brings the remaining count back at once, at the old position, and drops
    // the time, which belonged to the earlier run.
    EXPECT_EQ(pages->text(), QStringLiteral("150 из 400, осталось 250"));
    // Four pages again, as an estimate needs them, and one second apart: 75 vacancies in 3 s make
    // 12 s for the last 300, shown as 20. Time from the earlier run would give a far slower pace.
    for (const int page : {1, 2, 3, 4}) {
        now = 700000 + page * 1000;
        emit next->progressChanged(page * 25, 400);
        emit next->pageDone();
    }
    EXPECT_EQ(pages->text(), QStringLiteral("100 из 400, осталось 300, ≈ 20 с"));
    // Jumps from 100 straight to the end with no pageDone after it, so the time must vanish
    // because the bar is full.
    emit next->progressChanged(400, 400);
    emit next->stagesProgressChanged(25, 25);
    EXPECT_EQ(pages->text(), QStringLiteral("400 из 400, осталось 0"));
    EXPECT_EQ(stages->text(), QStringLiteral("25 из 25, осталось 0"));
    delete next.data();
}

} // namespace
