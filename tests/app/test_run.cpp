// The window against the local board: the city lookup and the control of a run.
#include "app/mainform.h"
#include "app/messagebox.h"
#include "lib/encoding.h"
#include "lib/logtime.h"
#include "scraper/scraper.h"
#include "tests/app/apptest.h"
#include "tests/app/keys.h"
#include "tests/support/fakeopener.h"
#include "tools/board/board.h"
#include "tools/board/query.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

#include <sqlite3.h>

using namespace lib;
using namespace scraper;
using namespace app;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Requests(const board::Server& server, const std::string& pathPrefix) {
    QStringList paths;
    for (const board::RequestRecord& record : server.requests()) {
        if (record.path.starts_with(pathPrefix))
            paths.append(QString::fromStdString(record.path));
    }
    return paths;
}

class WindowOnBoard : public ::testing::Test {
protected:
    void SetUp() override {
        AppMessageBox::setRecording(true);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        if (form && form->RunningScraper()) {
            form->StopButtonClick();
            WaitUntil([&] { return form->RunningScraper() == nullptr; }, 30000);
        }
        form.reset();
        AppMessageBox::setRecording(false);
    }

    // Starts the board and opens the window on it, its files in a folder of its own.
    void open(board::Options options = {}, const QString& roots = {}) {
        const bool tls = options.tls.enabled;
        options.data.vacancies = vacancies;
        server = std::make_unique<board::Server>(std::move(options));
        server->start();
        const QString root = roots.isEmpty() ? QString::fromStdString(server->baseUrl()) : roots;
        WriteFile(path("cats.html"), QByteArray::fromStdString(board::embeddedCatalogueJson()));
        QString ini = QStringLiteral("[board]\nSiteRoot=%1\nApiRoot=%1\n").arg(root);
        if (tls)
            ini += QStringLiteral("CaFile=%1\n").arg(QString::fromStdString(server->caFile()));
        WriteFile(path("board.ini"), ini.toUtf8());
        form = std::make_unique<TMainForm>(dir.path() + u'/');
        form->CityRetryDelayMs = 10;
        form->OpenResults = false;
        form->show();
        ASSERT_TRUE(AppMessageBox::takeRecorded().isEmpty());
    }

    QString path(const QString& name) const { return dir.path() + u'/' + name; }
    QStringList files(const char* pattern) const {
        return QDir(dir.path()).entryList({QLatin1String(pattern)}, QDir::Files);
    }
    QStringList logLines() const { return form->LogsMemo->toPlainText().split(u'\n'); }
    QString lastLogLine() const { return logLines().constLast(); }
    bool logHas(const QString& text) const { return form->LogsMemo->toPlainText().contains(text); }

    // Checks the given top-level categories of the catalogue.
    void checkCategories(std::initializer_list<int> indices) {
        for (const int index : indices)
            form->CatsTree->topLevelItem(index)->setCheckState(0, Qt::Checked);
    }
    // Card requests logged so far; each one after the first means a vacancy kept.
    qsizetype cardsLoaded() const {
        static const QRegularExpression card(QStringLiteral(": Загружаем \\d"));
        return form->LogsMemo->toPlainText().count(card);
    }
    bool waitForJobEnd(int timeoutMs = 60000) {
        return WaitUntil([&] { return form->RunningScraper() == nullptr; }, timeoutMs);
    }
    // A run long enough to pause and stop: every period, every vacancy's card, slow answers.
    void startSlowRun() {
        board::Behavior slow = server->behavior();
        slow.latencyMs = 30;
        server->setBehavior(slow);
        form->PeriodAllRadioButton->setChecked(true);
        form->LoadPhonesCheckBox->setChecked(true);
        form->StartButton->click();
        ASSERT_TRUE(WaitUntil([&] { return logHas(QStringLiteral(": Загружаем ")); }));
    }

    int vacancies = 300;
    QTemporaryDir dir;
    std::unique_ptr<board::Server> server;
    std::unique_ptr<TMainForm> form;
};

TEST_F(WindowOnBoard, cityLookupSendsOneRequestAfterTheLastOfQuickKeystrokes) {
    open();
    form->CityGroupBox->setChecked(true);
    TypeText(form->CityPartEdit, QStringLiteral("мос"));
    EXPECT_TRUE(form->Timer2->isActive());
    ASSERT_TRUE(WaitUntil([&] { return !Requests(*server, "/v1/geo").isEmpty(); }));
    ProcessEventsFor(1500);

    const QStringList geo = Requests(*server, "/v1/geo");
    ASSERT_EQ(geo.size(), 1);
    EXPECT_EQ(geo[0], QStringLiteral("/v1/geo?q=%D0%BC%D0%BE%D1%81&level=city%2Cregion%2Ccountry"
                                     "&rubric_filter_mode=new"));
    EXPECT_EQ(server->requests().back().referer, server->baseUrl() + "/");

    const auto places = board::findPlaces(server->data(), "мос", "city,region,country");
    ASSERT_FALSE(places.empty());
    ASSERT_EQ(form->CityComboBox->count(), static_cast<int>(places.size()));
    for (int i = 0; i < form->CityComboBox->count(); ++i) {
        EXPECT_EQ(form->CityComboBox->itemText(i), QString::fromStdString(places[i].name));
        EXPECT_EQ(form->CityComboBox->itemData(i).toString(), QString::number(places[i].id));
    }
    EXPECT_EQ(form->CityComboBox->currentIndex(), -1);
    EXPECT_TRUE(form->CityList->popup()->isVisible());
    EXPECT_FALSE(form->CityLookupBusy);
    EXPECT_FALSE(form->Timer2->isActive());
}

TEST_F(WindowOnBoard, cityLookupEncodesTheTrimmedTextAndAnEmptyAnswerClosesTheList) {
    open();
    form->CityPartEdit->setText(QStringLiteral("Моск"));
    ASSERT_TRUE(WaitUntil([&] { return form->CityList->popup()->isVisible(); }));
    server->clearRequests();
    form->CityPartEdit->setText(QStringLiteral("  Zz-1.q я \t"));
    ASSERT_TRUE(WaitUntil([&] { return !Requests(*server, "/v1/geo").isEmpty(); }));
    EXPECT_EQ(
        Requests(*server, "/v1/geo")[0],
        QStringLiteral("/v1/geo?q=Zz%2D1%2Eq%20%D1%8F&level=city%2Cregion%2Ccountry&rubric_filter_mode=new"));
    // The lookup runs to its end inside the event processing that saw its request.
    EXPECT_FALSE(form->CityLookupBusy);
    EXPECT_EQ(form->CityComboBox->count(), 0);
    EXPECT_FALSE(form->CityList->popup()->isVisible());
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
}

// The list of places leaves the keyboard in the edit: letters typed while it
// is open land there and the next lookup takes the whole text; the arrows and
// Enter, or a click, choose in CityComboBox; Escape closes the list.
TEST_F(WindowOnBoard, typingGoesOnWhileThePlacesAreListedAndTheListChoosesInTheComboBox) {
    open();
    QAbstractItemView* list = form->CityList->popup();
    form->CityGroupBox->setChecked(true);
    form->activateWindow();
    form->CityPartEdit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == form->CityPartEdit; }));
    const auto lookedUp = [&](const char* text) {
        const QString query =
            QStringLiteral("/v1/geo?q=") + enc::encodeKeyword(QString::fromUtf8(text)) + u'&';
        return WaitUntil([&] {
            const QStringList geo = Requests(*server, "/v1/geo");
            return !geo.isEmpty() && geo.constLast().startsWith(query) && list->isVisible();
        });
    };

    PressKeys(QStringLiteral("мо"));
    ASSERT_TRUE(lookedUp("мо"));
    EXPECT_EQ(QApplication::activePopupWidget(), list);
    PressKeys(QStringLiteral("ск"));
    EXPECT_EQ(form->CityPartEdit->text(), QStringLiteral("моск"));
    EXPECT_TRUE(form->Timer2->isActive());
    ASSERT_TRUE(lookedUp("моск"));
    EXPECT_EQ(Requests(*server, "/v1/geo").size(), 2);
    const auto places = board::findPlaces(server->data(), "моск", "city,region,country");
    ASSERT_GE(places.size(), 2u);
    ASSERT_EQ(list->model()->rowCount(), static_cast<int>(places.size()));

    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Up);
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(form->CityComboBox->currentIndex(), 1);
    EXPECT_EQ(form->CityComboBox->currentData().toString(), QString::number(places[1].id));
    // The field shows the place picked, and looks nothing up for it.
    EXPECT_EQ(form->CityPartEdit->text(), form->CityComboBox->itemText(1));
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_EQ(QApplication::focusWidget(), form->CityPartEdit);

    form->CityPartEdit->selectAll();
    PressKeys(QStringLiteral("мос"));
    ASSERT_TRUE(lookedUp("мос"));
    EXPECT_EQ(form->CityComboBox->currentIndex(), -1);
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(form->CityComboBox->currentIndex(), -1);

    // Enter with nothing marked only closes the list.
    PressKeys(QStringLiteral("к"));
    ASSERT_TRUE(lookedUp("моск"));
    PressKey(Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(form->CityComboBox->currentIndex(), -1);
    EXPECT_EQ(form->CityPartEdit->text(), QStringLiteral("моск"));

    PressKeys(QStringLiteral("ва"));
    ASSERT_TRUE(lookedUp("москва"));
    const QModelIndex first = list->model()->index(0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(form->CityComboBox->currentIndex(), 0);
    EXPECT_EQ(form->CityComboBox->currentText(), first.data().toString());
    EXPECT_EQ(form->CityPartEdit->text(), first.data().toString());
    EXPECT_EQ(QApplication::focusWidget(), form->CityPartEdit);

    // The chosen place goes with START.
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    const QStringList searches = Requests(*server, "/v1/collapsed_vacancies");
    ASSERT_FALSE(searches.isEmpty());
    EXPECT_TRUE(searches[0].contains(
        QStringLiteral("&geo_id=%1&").arg(form->CityComboBox->currentData().toString())));
}

// A place picked in the combo box shows its name in the field as well, and
// looks nothing up.
TEST_F(WindowOnBoard, aPlacePickedInTheComboBoxShowsItsNameInTheField) {
    open();
    form->CityGroupBox->setChecked(true);
    form->CityPartEdit->setText(QStringLiteral("моск"));
    ASSERT_TRUE(WaitUntil([&] { return form->CityComboBox->count() >= 2; }));
    form->CityList->popup()->hide();
    form->CityComboBox->showPopup();
    QAbstractItemView* box = form->CityComboBox->view();
    ASSERT_TRUE(WaitUntil([&] { return box->isVisible(); }));
    const QModelIndex second = box->model()->index(1, 0);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualRect(second).center());
    ASSERT_TRUE(WaitUntil([&] { return !box->isVisible(); }));
    EXPECT_EQ(form->CityComboBox->currentIndex(), 1);
    EXPECT_EQ(form->CityPartEdit->text(), second.data().toString());
    EXPECT_FALSE(form->Timer2->isActive());
    ProcessEventsFor(1500);
    EXPECT_EQ(Requests(*server, "/v1/geo").size(), 1);
}

TEST_F(WindowOnBoard, cityLookupTriesFiveTimesThenGivesUpSilently) {
    board::Options options;
    options.behavior.failFirst = {{"/v1/geo", 4}};
    open(options);
    form->CityPartEdit->setText(QStringLiteral("Москва"));
    ASSERT_TRUE(WaitUntil([&] { return form->CityComboBox->count() > 0; }));
    EXPECT_EQ(Requests(*server, "/v1/geo").size(), 5);

    server->addFailRule({"/v1/geo", 5});
    server->clearRequests();
    form->CityPartEdit->setText(QStringLiteral("Москв"));
    ASSERT_TRUE(WaitUntil([&] { return form->CityComboBox->count() == 0; }));
    EXPECT_EQ(Requests(*server, "/v1/geo").size(), 5);
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
    EXPECT_FALSE(form->CityLookupBusy);
}

TEST_F(WindowOnBoard, cityLookupGoesThroughTheProxyWhenOneIsSet) {
    board::Options options;
    options.behavior.proxy = true;
    // Roots that only the proxy reaches.
    open(options, QStringLiteral("http://api.trudomir.test"));
    form->UseProxyCheckBox->setChecked(true);
    form->ProxyEdit->setText(QStringLiteral("127.0.0.1:%1").arg(server->port()));
    form->CityPartEdit->setText(QStringLiteral("Москва"));
    ASSERT_TRUE(WaitUntil([&] { return form->CityComboBox->count() > 0; }));
    const auto log = server->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].absoluteForm);
    EXPECT_EQ(log[0].host, "api.trudomir.test");
}

// The field shows the password as stars; the run still logs in to the proxy with it.
TEST_F(WindowOnBoard, aRunGoesThroughTheProxyWithItsLoginThoughTheFieldShowsStars) {
    board::Options options;
    options.behavior.proxy = true;
    open(options, QStringLiteral("http://api.trudomir.test"));
    form->UseProxyCheckBox->setChecked(true);
    form->ProxyEdit->setText(QStringLiteral("ivan:secret@127.0.0.1:%1").arg(server->port()));
    checkCategories({0});
    form->PeriodAllRadioButton->setChecked(true);
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(logHas(QStringLiteral("Используем прокси ivan:***@127.0.0.1:")));
    EXPECT_FALSE(form->LogsMemo->toPlainText().contains(QStringLiteral("secret")));
    const auto log = server->requests();
    ASSERT_FALSE(log.empty());
    for (const board::RequestRecord& request : log) {
        EXPECT_TRUE(request.absoluteForm) << request.target;
        EXPECT_TRUE(std::any_of(request.headerNames.begin(), request.headerNames.end(),
                                [](const std::string& name) {
                                    return QString::fromStdString(name).compare(
                                               QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) ==
                                           0;
                                }))
            << request.target;
    }
    EXPECT_EQ(files("results-*.csv").size(), 1);
}

// A proxy that is asked for but cannot be used stops the lookup before any
// request: the user's own address never reaches the board.
TEST_F(WindowOnBoard, cityLookupRefusesAProxyItCannotUseWithoutARequest) {
    open();
    form->UseProxyCheckBox->setChecked(true);
    const std::pair<QString, QString> proxies[] = {{"127.0.0.1", "127.0.0.1"},
                                                   {"ivan:secret@127.0.0.1", "ivan:***@127.0.0.1"}};
    for (const auto& [proxy, shown] : proxies) {
        SCOPED_TRACE(proxy.toStdString());
        form->ProxyEdit->setText(proxy);
        form->CityPartEdit->setText(QStringLiteral("Москва ") + proxy);
        QList<AppMessageBox::Shown> boxes;
        ASSERT_TRUE(WaitUntil([&] {
            boxes += AppMessageBox::takeRecorded();
            return !boxes.isEmpty();
        }));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Error);
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Прокси \"%1\" задан неверно").arg(shown)))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(server->requests().empty());
        EXPECT_EQ(form->CityComboBox->count(), 0);
    }
}

TEST_F(WindowOnBoard, overTlsTheLookupAndTheRunTrustTheCaOfBoardIni) {
    board::Options options;
    options.tls.enabled = true;
    vacancies = 30;
    open(options);
    form->CityPartEdit->setText(QStringLiteral("Москва"));
    ASSERT_TRUE(WaitUntil([&] { return form->CityComboBox->count() > 0; }));
    EXPECT_EQ(Requests(*server, "/v1/geo").size(), 1);
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_FALSE(logHas(QStringLiteral(": Ошибка: "))) << form->LogsMemo->toPlainText().toStdString();
    EXPECT_EQ(files("results-*.csv").size(), 1);
}

TEST_F(WindowOnBoard, startRunsToTheEndWithTheCheckedCategoriesAndNoCity) {
    open();
    checkCategories({0, 1});
    form->PeriodAllRadioButton->setChecked(true);
    // A place chosen while the filter is off is not sent.
    form->CityComboBox->addItem(QStringLiteral("Москва"), QStringLiteral("1"));
    form->CityComboBox->setCurrentIndex(0);
    form->StartButton->click();
    EXPECT_FALSE(form->CurrentScraper.isNull());
    ASSERT_TRUE(waitForJobEnd());

    const auto& catalogue = server->data().catalogue.categories;
    EXPECT_EQ(
        form->CheckedCatsList,
        (QStringList{QString::fromStdString(catalogue[0].name) + u'=' + QString::number(catalogue[0].id),
                     QString::fromStdString(catalogue[1].name) + u'=' + QString::number(catalogue[1].id)}));
    const QStringList searches = Requests(*server, "/v1/collapsed_vacancies");
    ASSERT_FALSE(searches.isEmpty());
    EXPECT_TRUE(searches[0].contains(QStringLiteral("&professional_role_id[]=%1&professional_role_id[]=%2")
                                         .arg(catalogue[0].id)
                                         .arg(catalogue[1].id)))
        << searches[0].toStdString();
    EXPECT_TRUE(searches[0].contains(QLatin1String("&geo_id=113&"))) << searches[0].toStdString();
    EXPECT_TRUE(logHas(QStringLiteral(": Работа завершена")));
    EXPECT_TRUE(form->StartButton->isEnabled());
    // Both bars full at the end.
    for (const QProgressBar* bar : {form->ProgressBar, form->StagesProgressBar}) {
        EXPECT_GT(bar->maximum(), 0) << bar->objectName().toStdString();
        EXPECT_EQ(bar->value(), bar->maximum()) << bar->objectName().toStdString();
        EXPECT_TRUE(bar->text().endsWith(QStringLiteral(", осталось 0"))) << bar->text().toStdString();
    }
    EXPECT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(files("log-*.txt").size(), 1);
    // The workbook box is on unless turned off: the workbook beside the file.
    ASSERT_EQ(files("results-*.xlsx").size(), 1);
    EXPECT_EQ(QFileInfo(files("results-*.xlsx")[0]).completeBaseName(),
              QFileInfo(files("results-*.csv")[0]).completeBaseName());
    // Written on the worker, logged before the run's end and so in its log file.
    const QString logFile = QString::fromLocal8Bit(ReadAll(path(files("log-*.txt")[0])));
    const qsizetype saved = logFile.indexOf(": Сохраняем вакансии (");
    const qsizetype book = logFile.indexOf(files("results-*.xlsx")[0]);
    EXPECT_GT(book, saved);
    EXPECT_LT(book, logFile.indexOf(": Работа завершена"));
}

// Every file a run writes is named with its folder; a desktop that cannot
// open the results (one that answers at once that it has no program for the
// file) is said in the log in its place, the run's log file included.
TEST_F(WindowOnBoard, theLogNamesEveryFileWithItsFolderAndSaysWhenTheDesktopCannotOpenTheResults) {
    const FakeOpener opener("exit 3");
    open();
    form->OpenResults = true;
    checkCategories({0});
    form->PeriodAllRadioButton->setChecked(true);
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(files("results-*.csv").size(), 1);
    ASSERT_EQ(files("results-*.xlsx").size(), 1);
    ASSERT_EQ(files("log-*.txt").size(), 1);
    const QString csv = QDir::toNativeSeparators(path(files("results-*.csv")[0]));
    const QString book = QDir::toNativeSeparators(path(files("results-*.xlsx")[0]));
    const QString logFile = QDir::toNativeSeparators(path(files("log-*.txt")[0]));
    const QStringList lines = logLines();
    const auto at = [&](const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(text))
                return i;
        return qsizetype(-1);
    };
    const qsizetype savingCsv = at(QStringLiteral(" в файл Excel: ") + csv);
    const qsizetype savingBook = at(QStringLiteral(" в файл Excel: ") + book);
    const qsizetype opening = at(QStringLiteral(": открываем файл с результатами"));
    const qsizetype refused = at(QStringLiteral(": Не удалось открыть файл: ") + book);
    const qsizetype ended = at(QStringLiteral(": Работа завершена"));
    EXPECT_GE(savingCsv, 0);
    EXPECT_GT(savingBook, savingCsv);
    EXPECT_EQ(refused, opening + 1);
    EXPECT_GT(opening, savingBook);
    EXPECT_GT(ended, refused);
    EXPECT_TRUE(lines.constLast().endsWith(QStringLiteral(": Лог записан в файл ") + logFile))
        << lines.constLast().toStdString();
    EXPECT_TRUE(lib::enc::readTextFileLines(path(files("log-*.txt")[0])).contains(lines[refused]));
    EXPECT_EQ(opener.asked(), QStringList{path(files("results-*.xlsx")[0])});
}

// A desktop slow to find no program for the results holds up neither the
// window nor the run: the run ends, the window answers all the while, and the
// log says so once the desktop does. The folder's button opens the same way.
TEST_F(WindowOnBoard, aDesktopSlowToFindNoProgramHoldsNothingUpAndTheLogSaysSo) {
    const FakeOpener opener(FakeOpener::slowNoProgram());
    vacancies = 30;
    open();
    EXPECT_FALSE(form->OpenFolderButton->isEnabled());
    form->OpenResults = true;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick.start(20);

    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(files("results-*.xlsx").size(), 1);
    const QString book = path(files("results-*.xlsx")[0]);
    EXPECT_TRUE(form->StartButton->isEnabled());
    EXPECT_TRUE(form->OpenFolderButton->isEnabled());
    EXPECT_FALSE(logHas(QStringLiteral("Не удалось открыть")));
    // After the run's last line: its log file has ended.
    opener.release();
    ASSERT_TRUE(
        WaitUntil([&] { return logHas(QStringLiteral(": Не удалось открыть файл: ") + book); }, 15000));
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Не удалось открыть файл: ") + book));

    form->OpenFolderButton->click();
    ASSERT_TRUE(WaitUntil([&] { return logHas(QStringLiteral(": Не удалось открыть папку: ") + dir.path()); },
                          15000));
    EXPECT_EQ(opener.asked(), (QStringList{book, dir.path()}));
    // A window that waited for the desktop would stand still for seconds.
    EXPECT_LT(longestGap, 1500);
}

// A start that fails leaves the bars empty, not as the run before left them.
TEST_F(WindowOnBoard, aStartThatFailsClearsTheBars) {
    vacancies = 30;
    open();
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_GT(form->ProgressBar->value(), 0);
    form->UseProxyCheckBox->setChecked(true);
    form->ProxyEdit->setText(QStringLiteral("127.0.0.1"));
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_TRUE(logHas(QStringLiteral("прокси \"127.0.0.1\" задан неверно")));
    for (const QProgressBar* bar : {form->ProgressBar, form->StagesProgressBar}) {
        SCOPED_TRACE(bar->objectName().toStdString());
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(bar->maximum(), 0);
        EXPECT_EQ(bar->text(), QStringLiteral("0 из 0"));
        EXPECT_EQ(bar->toolTip(), QStringLiteral("0 из 0"));
    }
}

// Enter after the keyword starts the run as START does.
TEST_F(WindowOnBoard, enterInTheKeywordFieldStartsTheRun) {
    open();
    checkCategories({0});
    form->activateWindow();
    form->KeyEdit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == form->KeyEdit; }));
    PressKeys(QStringLiteral("кассир"));
    EXPECT_EQ(form->RunningScraper(), nullptr);
    PressKey(Qt::Key_Return);
    const QPointer<TScraper> job = form->CurrentScraper;
    ASSERT_FALSE(job.isNull());
    EXPECT_EQ(job->Settings().keyword, QStringLiteral("кассир"));
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(logHas(QStringLiteral(": Работа завершена")));
}

// Turned off during the run, the box leaves the workbook out of its export.
TEST_F(WindowOnBoard, theWorkbookBoxIsReadWhenTheResultsAreSaved) {
    open();
    checkCategories({0});
    form->StartButton->click();
    form->XlsxCheckBox->click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(files("results-*.csv").size(), 1);
    EXPECT_TRUE(files("results-*.xlsx").isEmpty());
}

TEST_F(WindowOnBoard, startWithAChosenCitySendsItsId) {
    open();
    form->CityGroupBox->setChecked(true);
    // The board refuses a place it does not know: the country is one it knows.
    form->CityComboBox->addItem(QStringLiteral("Россия"), QStringLiteral("113"));
    form->CityComboBox->setCurrentIndex(0);
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    const QStringList searches = Requests(*server, "/v1/collapsed_vacancies");
    ASSERT_FALSE(searches.isEmpty());
    EXPECT_TRUE(searches[0].contains(QLatin1String("&geo_id=113&"))) << searches[0].toStdString();
    EXPECT_TRUE(form->CheckedCatsList.isEmpty());
}

// The button reads what a press does: "продолжить" while the user's pause
// holds, which only the user ends, the resume timer never.
TEST_F(WindowOnBoard, pauseTwiceThenTheResumeTimerThenStopOnAPausedJob) {
    open();
    startSlowRun();
    TScraper* job = form->RunningScraper();
    ASSERT_NE(job, nullptr);

    form->PauseButton->click();
    EXPECT_TRUE(job->Suspended());
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Включаем паузу")));
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("продолжить"));
    form->PauseButton->click();
    EXPECT_FALSE(job->Suspended());
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Отключаем паузу, продолжаем работу")));
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("пауза"));

    form->PauseButton->click();
    ASSERT_TRUE(job->Suspended());
    form->ResumeTimer->start(50);
    ASSERT_TRUE(WaitUntil([&] { return !form->ResumeTimer->isActive(); }));
    ProcessEventsFor(100);
    EXPECT_EQ(job->Pause(), scraper::PauseState::User);
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("продолжить"));
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Включаем паузу")));
    EXPECT_EQ(form->LogsMemo->toPlainText().count(QStringLiteral(": Отключаем паузу, продолжаем работу")), 1);
    form->PauseButton->click();
    EXPECT_FALSE(job->Suspended());

    ASSERT_TRUE(WaitUntil([&] { return cardsLoaded() >= 2; }));
    form->PauseButton->click();
    ASSERT_TRUE(job->Suspended());
    form->StopButton->click();
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("пауза"));
    EXPECT_TRUE(logHas(QStringLiteral(": Останавливаем работу")));
    ASSERT_TRUE(waitForJobEnd());
    // What was collected before the stop is exported.
    EXPECT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(files("log-*.txt").size(), 1);

    // The bars stay where the stop found them: every vacancy gone through was
    // kept (no filter), and nothing is said to be left.
    static const QRegularExpression saved(QStringLiteral(": Сохраняем вакансии \\((\\d+)\\)"));
    const QRegularExpressionMatch rows = saved.match(form->LogsMemo->toPlainText());
    ASSERT_TRUE(rows.hasMatch());
    const int kept = rows.captured(1).toInt();
    EXPECT_GT(kept, 0);
    EXPECT_EQ(form->ProgressBar->value(), kept);
    EXPECT_LT(kept, form->ProgressBar->maximum());
    EXPECT_EQ((kept - form->StagesProgressBar->value()) % 25, 0);
    EXPECT_EQ(form->ProgressBar->text(),
              QStringLiteral("%1 из %2").arg(kept).arg(form->ProgressBar->maximum()));
    EXPECT_FALSE(form->StagesProgressBar->text().contains(QStringLiteral("осталось")));
}

// A press during the error pause makes it the user's: the run waits for the
// user whatever the resume timer does, the button reads "продолжить", and the
// next press goes on with the run to its end.
TEST_F(WindowOnBoard, pauseDuringTheErrorPauseHoldsUntilTheUserResumes) {
    vacancies = 100;
    open();
    server->addFailRule({"&offset=25", 1, board::Fault::Status, 500});
    form->PeriodAllRadioButton->setChecked(true);
    // One request in flight: its failure pauses the whole run.
    form->ConnectionsSpinBox->setValue(1);
    form->StartButton->click();
    ASSERT_TRUE(WaitUntil([&] { return form->ResumeTimer->isActive(); }));
    TScraper* job = form->RunningScraper();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->Pause(), PauseState::Error);
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("пауза"));
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Включаем паузу на 15 секунд")));

    form->PauseButton->click();
    EXPECT_EQ(job->Pause(), PauseState::User);
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Включаем паузу")));
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("продолжить"));
    EXPECT_FALSE(form->ResumeTimer->isActive());
    // The error pause's time is up: the user's pause holds all the same.
    form->ResumeTimer->start(10);
    ASSERT_TRUE(WaitUntil([&] { return !form->ResumeTimer->isActive(); }));
    ProcessEventsFor(100);
    const std::size_t sent = server->requests().size();
    ProcessEventsFor(400);
    EXPECT_EQ(job->Pause(), PauseState::User);
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("продолжить"));
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Включаем паузу")));
    EXPECT_FALSE(logHas(QStringLiteral("Отключаем паузу")));
    EXPECT_EQ(server->requests().size(), sent);

    form->PauseButton->click();
    EXPECT_FALSE(job->Suspended());
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(": Отключаем паузу, продолжаем работу")));
    EXPECT_EQ(form->PauseButton->text(), QStringLiteral("пауза"));
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(ReadAll(path(files("results-*.csv").front())).count("\r\n"), 101);
    EXPECT_EQ(form->LogsMemo->toPlainText().count(QStringLiteral(": Отключаем паузу, продолжаем работу")), 1);
}

// A search over the board's cap split into sub-queries: the first bar counts
// the vacancies gone through out of the whole query's count from one
// sub-query to the next, never falling back; the second the sub-queries done
// out of those planned, as the log's "Подзапрос i из n" says; both full at
// the end, with no time left.
TEST_F(WindowOnBoard, aSplitSearchsBarsCountTheWholeQueryAndItsSubqueries) {
    vacancies = 14000;
    board::Options options;
    options.data.overCap = true;
    open(options);
    checkCategories({0});
    form->PeriodAllRadioButton->setChecked(true);
    form->StartButton->click();
    const QPointer<TScraper> job = form->CurrentScraper;
    ASSERT_FALSE(job.isNull());
    QList<std::pair<int, int>> firstBar;
    QObject::connect(job, &TScraper::progressChanged, form.get(), [&](int position, int maximum) {
        firstBar.append({position, maximum});
    });
    struct Subquery {
        int i, n, done, planned;
    };
    QList<Subquery> subqueries;
    static const QRegularExpression started(QStringLiteral(": Подзапрос (\\d+) из (\\d+): "));
    QObject::connect(job, &TScraper::logLine, form.get(), [&](const QString& line) {
        if (const QRegularExpressionMatch m = started.match(line); m.hasMatch())
            subqueries.append({m.captured(1).toInt(), m.captured(2).toInt(), form->StagesProgressBar->value(),
                               form->StagesProgressBar->maximum()});
    });
    ASSERT_TRUE(waitForJobEnd(240000));

    static const QRegularExpression found(QStringLiteral(": Найдено ([\\d ]+) ваканси.*делим запрос"));
    const QRegularExpressionMatch whole = found.match(form->LogsMemo->toPlainText());
    ASSERT_TRUE(whole.hasMatch()) << form->LogsMemo->toPlainText().right(2000).toStdString();
    const int count = whole.captured(1).remove(u' ').toInt();
    ASSERT_GT(count, 9975);
    ASSERT_GT(firstBar.size(), 100);
    int last = 0;
    for (const auto& [position, maximum] : std::as_const(firstBar)) {
        if (maximum == 0)
            continue; // the run's first report, before the first page
        EXPECT_EQ(maximum, count);
        EXPECT_GE(position, last);
        last = position;
    }
    ASSERT_GE(subqueries.size(), 3);
    for (const Subquery& s : std::as_const(subqueries)) {
        SCOPED_TRACE(s.i);
        EXPECT_EQ(s.done, s.i - 1);
        EXPECT_EQ(s.planned, s.n);
    }
    EXPECT_EQ(form->ProgressBar->value(), count);
    EXPECT_EQ(form->ProgressBar->maximum(), count);
    EXPECT_EQ(form->ProgressBar->text(), QStringLiteral("%1 из %1, осталось 0").arg(count));
    EXPECT_EQ(form->StagesProgressBar->value(), form->StagesProgressBar->maximum());
    EXPECT_EQ(form->StagesProgressBar->maximum(), subqueries.constLast().n);
}

// Whatever is pressed in the log pane during a run, its file holds every line
// the run logged.
TEST_F(WindowOnBoard, theRunsLogFileHoldsEveryLineLoggedWhateverIsPressedInThePane) {
    open();
    startSlowRun();
    form->activateWindow();
    form->LogsMemo->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == form->LogsMemo; }));
    ASSERT_TRUE(WaitUntil([&] { return cardsLoaded() >= 2; }));
    for (const auto& [key, modifiers] :
         std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{{Qt::Key_A, Qt::ControlModifier},
                                                                          {Qt::Key_Delete, Qt::NoModifier},
                                                                          {Qt::Key_X, Qt::ControlModifier},
                                                                          {Qt::Key_Z, Qt::ControlModifier}})
        PressKey(key, modifiers);
    PressKeys(QStringLiteral("стёрто"));
    form->StopButton->click();
    ASSERT_TRUE(waitForJobEnd());

    ASSERT_EQ(files("log-*.txt").size(), 1);
    const QStringList saved = lib::enc::readTextFileLines(path(files("log-*.txt").front()));
    const QStringList shown = logLines();
    ASSERT_FALSE(saved.isEmpty());
    // board.ini sends the window to the local board: the log says so first.
    ASSERT_GE(saved.size(), 2);
    EXPECT_TRUE(saved.first().endsWith(
        QStringLiteral(": Сайт: %1 (из board.ini)").arg(QString::fromStdString(server->baseUrl()))))
        << saved.first().toStdString();
    EXPECT_TRUE(saved.at(1).endsWith(QStringLiteral(": Начинаем работу.")));
    EXPECT_EQ(saved.filter(QStringLiteral(": Загружаем ")).size(),
              shown.filter(QStringLiteral(": Загружаем ")).size());
    EXPECT_TRUE(saved.constLast().contains(QStringLiteral(": Лог записан в файл ")));
    EXPECT_EQ(shown.mid(0, saved.size()), saved);
    EXPECT_FALSE(form->LogsMemo->toPlainText().contains(QStringLiteral("стёрто")));
}

TEST_F(WindowOnBoard, afterTheJobHasEndedStopPauseAndTheTimerDoNothing) {
    vacancies = 30;
    open();
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    const QString log = form->LogsMemo->toPlainText();

    form->PauseButton->click();
    form->StopButton->click();
    form->ResumeTimer->start(10);
    ASSERT_TRUE(WaitUntil([&] { return !form->ResumeTimer->isActive(); }));
    EXPECT_EQ(form->LogsMemo->toPlainText(), log);

    // A new START replaces the ended job.
    form->StartButton->click();
    EXPECT_NE(form->RunningScraper(), nullptr);
    ASSERT_TRUE(waitForJobEnd());
}

TEST_F(WindowOnBoard, closingDuringARunStopsItExportsAndSavesTheChoice) {
    open();
    // Every category ticked: 300 cards, seconds of a slow run, so a busy
    // machine cannot let the run end before the window is closed.
    QStringList ticked;
    for (int i = 0; i < form->CatsTree->topLevelItemCount(); ++i) {
        form->CatsTree->topLevelItem(i)->setCheckState(0, Qt::Checked);
        ticked.append(form->CatsTree->topLevelItem(i)->text(0));
    }
    startSlowRun();
    ASSERT_TRUE(WaitUntil([&] { return cardsLoaded() >= 2; }));
    const QPointer<TScraper> job = form->CurrentScraper;

    AppMessageBox::takeRecorded();
    AppMessageBox::answerNext(0);
    EXPECT_TRUE(form->close());
    const auto boxes = AppMessageBox::takeRecorded();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Question);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Сбор ещё идёт. Остановить его и сохранить собранное?"));
    EXPECT_TRUE(job.isNull() || job->Finished());
    EXPECT_TRUE(logHas(QStringLiteral(": Останавливаем работу")));
    EXPECT_TRUE(logHas(QStringLiteral(": Работа завершена")));
    EXPECT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(files("log-*.txt").size(), 1);
    EXPECT_EQ(lib::enc::readTextFileLines(path(QStringLiteral("selected.txt"))), ticked);
}

TEST_F(WindowOnBoard, closingDuringARunAndChoosingToGoOnKeepsTheWindowAndTheRun) {
    open();
    // Every category: 300 cards, seconds of a slow run. One category's 8 could
    // all be loaded before a test slowed by a busy machine had closed the
    // window, leaving no card to come after it.
    startSlowRun();
    ASSERT_TRUE(WaitUntil([&] { return cardsLoaded() >= 2; }));
    const QPointer<TScraper> job = form->CurrentScraper;

    AppMessageBox::takeRecorded();
    AppMessageBox::answerNext(1);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(AppMessageBox::takeRecorded().size(), 1);
    EXPECT_TRUE(form->isVisible());
    ASSERT_FALSE(job.isNull());
    EXPECT_FALSE(job->Finished());
    EXPECT_FALSE(logHas(QStringLiteral(": Останавливаем работу")));
    const qsizetype loaded = cardsLoaded();
    ASSERT_TRUE(WaitUntil([&] { return cardsLoaded() > loaded; }));

    // Once the run has ended, closing asks nothing.
    form->StopButton->click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
    EXPECT_EQ(files("results-*.csv").size(), 1);
}

} // namespace

namespace {

// A run the window finished, made unfinished again after its first page, as a
// crash right after that page would have left it.
class UnfinishedRunOffer : public WindowOnBoard {
protected:
    void SetUp() override {
        WindowOnBoard::SetUp();
        board::Options options;
        options.behavior.proxy = throughProxy;
        open(options);
        if (throughProxy) {
            form->UseProxyCheckBox->click();
            form->ProxyEdit->setText(proxy());
        }
        checkCategories({0});
        form->PeriodAllRadioButton->setChecked(true);
        form->LoadPhonesCheckBox->setChecked(true);
        form->StartButton->click();
        ASSERT_TRUE(waitForJobEnd());
        ASSERT_TRUE(WaitUntil([&] { return form->CurrentScraper.isNull(); }));
        ASSERT_EQ(files("results-*.csv").size(), 1);
        whole = ReadAll(path(files("results-*.csv").front()));
        QFile::remove(path(files("results-*.csv").front()));
        for (const QString& book : files("results-*.xlsx"))
            QFile::remove(path(book));
        // Page 2 by its offset: the board logs a request once it has answered
        // it, and with several in flight page 3 may come before it.
        const QStringList searches = Requests(*server, "/v1/collapsed_vacancies");
        const auto second = std::find_if(searches.begin(), searches.end(), [](const QString& p) {
            return p.endsWith(QLatin1String("&offset=25"));
        });
        ASSERT_NE(second, searches.end());
        form.reset(); // the window goes, and its store with it

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path("vacancies.sqlite")).constData(), &db), SQLITE_OK);
        const QString next = QString::fromStdString(server->baseUrl()) + *second;
        const QByteArray sql =
            QStringLiteral(
                "UPDATE runs SET state = 'unfinished', finished = NULL, next_url = '%1', kept = 25;"
                "DELETE FROM vacancies WHERE position >= 25;")
                .arg(next)
                .toUtf8();
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        server->clearRequests();
    }

    // Opens the window again with the answer the offer will get.
    QList<AppMessageBox::Shown> reopen(int answer) {
        AppMessageBox::answerNext(answer);
        form = std::make_unique<TMainForm>(dir.path() + u'/');
        form->OpenResults = false;
        form->show();
        EXPECT_TRUE(WaitUntil([&] { return form->StartupDone(); }));
        return AppMessageBox::takeRecorded();
    }

    // When the run in the store began, as the store keeps it.
    QString runStarted() {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path("vacancies.sqlite")).constData(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT started FROM runs ORDER BY id DESC LIMIT 1", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return text;
    }

    QString state() {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path("vacancies.sqlite")).constData(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT group_concat(state) FROM runs", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return text;
    }

    QString proxy() const { return QStringLiteral("127.0.0.1:%1").arg(server->port()); }

    bool throughProxy = false;
    QByteArray whole;
};

TEST_F(UnfinishedRunOffer, continuingGoesOnFromThePageDueAndSavesTheWholeRunsFile) {
    const auto boxes = reopen(0);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Question);
    // Over the window, naming the run by its start and what it collects.
    EXPECT_TRUE(boxes[0].overWindow);
    const QString started = QDateTime::fromString(runStarted(), Qt::ISODate).toString("dd.MM.yyyy HH:mm");
    EXPECT_EQ(
        boxes[0].text,
        QStringLiteral("Прошлый сбор от %1 (%2; весь период; с карточками) прерван: собрано 25 вакансий. "
                       "Продолжить его?")
            .arg(started, form->CatsTree->topLevelItem(0)->text(0).section(QStringLiteral(" ("), 0, 0)));
    // The controls show the run's settings while it goes on.
    EXPECT_TRUE(form->LoadPhonesCheckBox->isChecked());
    EXPECT_TRUE(form->PeriodAllRadioButton->isChecked());
    EXPECT_EQ(form->CatsTree->topLevelItem(0)->checkState(0), Qt::Checked);
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(ReadAll(path(files("results-*.csv").front())), whole);
    // From the page due on: the first page is not asked for again.
    const QStringList searches = Requests(*server, "/v1/collapsed_vacancies");
    ASSERT_FALSE(searches.isEmpty());
    EXPECT_TRUE(searches.front().endsWith(QLatin1String("&offset=25"))) << searches.front().toStdString();
    // After the line of the board board.ini sends the window to.
    ASSERT_GE(logLines().size(), 2);
    EXPECT_TRUE(logLines().first().contains(QStringLiteral(": Сайт: "))) << logLines().first().toStdString();
    EXPECT_TRUE(logLines().at(1).contains(QStringLiteral("Продолжаем прерванный сбор")));
    EXPECT_EQ(state(), QStringLiteral("finished"));
}

// The offer counts the run's vacancies with the noun in its form for the number.
TEST_F(UnfinishedRunOffer, theOfferCountsTheVacanciesInTheirForm) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path("vacancies.sqlite")).constData(), &db), SQLITE_OK);
    // A run cut short after its last page, before its end.
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE runs SET next_url = '', kept = 21;"
                           "DELETE FROM vacancies WHERE position >= 21;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const auto boxes = reopen(2);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral(") прерван: собрано 21 вакансия. Продолжить его?")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(form->RunningScraper());
}

TEST_F(UnfinishedRunOffer, savingWritesWhatWasCollectedAndClosesTheRun) {
    ASSERT_EQ(reopen(1).size(), 1);
    EXPECT_FALSE(form->RunningScraper());
    ASSERT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(files("results-*.xlsx").size(), 1);
    const QByteArray saved = ReadAll(path(files("results-*.csv").front()));
    EXPECT_EQ(saved.count("\r\n"), 26);
    EXPECT_TRUE(whole.startsWith(saved));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(state(), QStringLiteral("closed"));
    form.reset();
    EXPECT_TRUE(reopen(0).isEmpty()); // nothing left to offer
}

TEST_F(UnfinishedRunOffer, laterLeavesItForTheNextStart) {
    ASSERT_EQ(reopen(2).size(), 1);
    EXPECT_FALSE(form->RunningScraper());
    EXPECT_TRUE(files("results-*.csv").isEmpty());
    EXPECT_EQ(state(), QStringLiteral("unfinished"));
    form.reset();
    EXPECT_EQ(reopen(2).size(), 1);
}

// The same run begun through the proxy, the board playing the proxy too.
class UnfinishedProxyRunOffer : public UnfinishedRunOffer {
protected:
    UnfinishedProxyRunOffer() { throughProxy = true; }
};

TEST_F(UnfinishedProxyRunOffer, continuingGoesOnThroughTheRememberedProxy) {
    ASSERT_EQ(reopen(0).size(), 1);
    EXPECT_TRUE(form->UseProxyCheckBox->isChecked());
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(ReadAll(path(files("results-*.csv").front())), whole);
    ASSERT_FALSE(server->requests().empty());
    for (const board::RequestRecord& r : server->requests())
        EXPECT_TRUE(r.absoluteForm) << r.path;
    EXPECT_EQ(state(), QStringLiteral("finished"));
}

// Without a proxy it can go through, the run is not continued and waits for
// the next start: the box unticked, or ticked with no proxy in the field.
TEST_F(UnfinishedProxyRunOffer, continuingWithoutAProxyIsRefusedBeforeAnyRequest) {
    const struct {
        const char* name;
        QByteArray tick, text;
    } cases[] = {{"unticked", "0\r\n", ""}, {"no proxy", "1\r\n", "\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        WriteFile(path("useproxy.txt"), c.tick);
        WriteFile(path("proxy.txt"), c.text.isEmpty() ? proxy().toLatin1() + "\r\n" : c.text);
        const auto boxes = reopen(0);
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_EQ(boxes[1].kind, AppMessageBox::Kind::Plain);
        EXPECT_EQ(boxes[1].text,
                  QStringLiteral("Прерванный сбор шёл через прокси: укажите прокси, чтобы продолжить"));
        EXPECT_FALSE(form->RunningScraper());
        EXPECT_TRUE(server->requests().empty());
        EXPECT_EQ(state(), QStringLiteral("unfinished"));
    }
}

// The tick is remembered beside the proxy's text, which keeps its file as it was.
// With nothing collected, "Сохранить собранное" writes no file and closes the run.
TEST_F(UnfinishedRunOffer, savingNothingCollectedWritesNoFile) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path("vacancies.sqlite")).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM vacancies; UPDATE runs SET kept = 0, next_url = NULL;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const auto boxes = reopen(1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral(" прерван: собрано 0 ")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(files("results-*").isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral(": Вакансий нет: файл не создан")));
    EXPECT_EQ(state(), QStringLiteral("closed"));
}

// A run stopped in the window is not offered at the next start: "Продолжить
// прошлый сбор", shown while it is the store's latest run, takes it on to the
// file a run never stopped saves.
TEST_F(WindowOnBoard, aStoppedRunIsContinuedByItsButtonNotByTheStartUpOffer) {
    open();
    const auto removeResults = [&] {
        for (const QString& name : files("results-*"))
            QFile::remove(path(name));
    };
    checkCategories({0});
    form->PeriodAllRadioButton->setChecked(true);
    form->LoadPhonesCheckBox->setChecked(true);
    form->StartButton->click();
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(files("results-*.csv").size(), 1);
    const QByteArray whole = ReadAll(path(files("results-*.csv").front()));
    removeResults();
    EXPECT_FALSE(form->ContinueButton->isVisible());

    board::Behavior slow = server->behavior();
    slow.latencyMs = 30;
    server->setBehavior(slow);
    form->StartButton->click();
    ASSERT_TRUE(WaitUntil([&] { return cardsLoaded() >= 30; }));
    form->StopButton->click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(form->ContinueButton->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return form->CurrentScraper.isNull(); }));
    removeResults();

    form.reset();
    form = std::make_unique<TMainForm>(dir.path() + u'/');
    form->OpenResults = false;
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->StartupDone(); }));
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
    ASSERT_TRUE(form->ContinueButton->isVisible());
    // In START's row, beside it.
    EXPECT_EQ(form->ContinueButton->y(), form->StartButton->y());
    EXPECT_GT(form->ContinueButton->x(), form->StartButton->geometry().right());
    EXPECT_FALSE(form->ContinueButton->geometry().intersects(form->ProxyEdit->geometry()));
    slow.latencyMs = 0;
    server->setBehavior(slow);
    form->ContinueButton->click();
    EXPECT_TRUE(form->RunningScraper());
    EXPECT_FALSE(form->ContinueButton->isVisible());
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(files("results-*.csv").size(), 1);
    EXPECT_EQ(ReadAll(path(files("results-*.csv").front())), whole);
    // After the line naming the board the tests' board.ini points at.
    EXPECT_TRUE(logLines().at(1).contains(QStringLiteral("Продолжаем прерванный сбор")))
        << logLines().join(u'\n').toStdString();
    EXPECT_FALSE(form->ContinueButton->isVisible());
}

TEST_F(WindowOnBoard, theProxyTickIsRememberedWithTheProxy) {
    open();
    form->UseProxyCheckBox->click();
    form->ProxyEdit->setText(QStringLiteral("10.0.0.1:3128"));
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked);
        form.reset();
        form = std::make_unique<TMainForm>(dir.path() + u'/');
        form->show();
        EXPECT_EQ(form->UseProxyCheckBox->isChecked(), ticked);
        EXPECT_EQ(form->ProxyEdit->text(), QStringLiteral("10.0.0.1:3128"));
        EXPECT_EQ(ReadAll(path("proxy.txt")), QByteArray("10.0.0.1:3128\r\n"));
        form->UseProxyCheckBox->click();
    }
}

} // namespace
