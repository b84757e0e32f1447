// The program's own files gone wrong: a folder it cannot write, a disk that
// fills up, a catalogue that is missing, broken or huge, choices saved in
// other encodings, a proxy file of rubbish. Each ends in the behaviour or the
// clear error the program promises, the window stays usable, and no
// collected row is lost without a word.
#include "app/mainform.h"
#include "app/messagebox.h"
#include "lib/encoding.h"
#include "scraper/paging.h"
#include "scraper/proxy.h"
#include "scraper/scraper.h"
#include "tests/app/apptest.h"
#include "tests/reliability/memory.h"
#include "tests/reliability/results_file.h"
#include "tests/support/cp1251.h"
#include "tests/support/log_lines.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

using namespace lib;
using namespace scraper;
using namespace app;

namespace {

// One process-wide setting a test changes and gives back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The program's folder with its files, the user's home (where results go
// when the folder cannot take them), a board, and the window over them.
class ProgramFiles : public testing::Test {
protected:
    void SetUp() override {
        AppMessageBox::setRecording(true);
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(home()) && QDir().mkpath(folder()));
        homeEnv = std::make_unique<ScopedEnvironment>("HOME", home().toUtf8());
        configEnv = std::make_unique<ScopedEnvironment>("XDG_CONFIG_HOME", (home() + "/.config").toUtf8());
        board::Options options;
        options.data.vacancies = 300;
        server = std::make_unique<board::Server>(options);
        server->start();
    }

    void TearDown() override {
        if (form && form->RunningScraper()) {
            form->StopButtonClick();
            WaitUntil([&] { return form->RunningScraper() == nullptr; }, 30000);
        }
        form.reset();
        if (mounted)
            ::umount2(folder().toLocal8Bit().constData(), MNT_DETACH);
        AppMessageBox::setRecording(false);
    }

    QString home() const { return root.path() + "/home"; }
    QString folder() const { return root.path() + "/program"; }
    QString path(const QString& name) const { return folder() + u'/' + name; }
    QStringList files(const QString& where, const char* pattern) const {
        return QDir(where).entryList({QLatin1String(pattern)}, QDir::Files);
    }

    // A small file system of its own at the program's folder; false when this
    // process may not mount one.
    bool mountFolder(const char* options) {
        mounted = ::mount("tmpfs", folder().toLocal8Bit().constData(), "tmpfs", 0, options) == 0;
        return mounted;
    }
    void remountReadOnly() {
        ASSERT_EQ(
            ::mount("tmpfs", folder().toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    // The shipped catalogue and the board's address, as an installed program has them.
    void writeProgramFiles() {
        WriteFile(path("cats.html"), QByteArray::fromStdString(board::embeddedCatalogueJson()));
        WriteFile(path("board.ini"), QStringLiteral("[board]\nSiteRoot=%1\nApiRoot=%1\n")
                                         .arg(QString::fromStdString(server->baseUrl()))
                                         .toUtf8());
    }

    void open() {
        form = std::make_unique<TMainForm>(folder() + u'/');
        form->OpenResults = false;
        form->show();
    }

    QString log() const { return form->LogsMemo->toPlainText(); }

    // START, and the run to its end.
    void runToTheEnd() {
        ASSERT_TRUE(form->StartButton->isEnabled());
        server->clearRequests();
        form->StartButton->click();
        ASSERT_TRUE(WaitUntil([&] { return form->RunningScraper() == nullptr; }, 60000))
            << log().toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral(": Работа завершена"))) << log().toStdString();
        EXPECT_TRUE(form->StartButton->isEnabled());
    }

    // The window still answers: the mode switch works and a run goes through.
    void expectUsable() {
        form->ModeIDRadioButton->click();
        EXPECT_TRUE(form->IDEdit->isEnabled());
        EXPECT_FALSE(form->KeyEdit->isEnabled());
        form->ModeKeyRadioButton->click();
        EXPECT_FALSE(form->IDEdit->isEnabled());
        runToTheEnd();
    }

    // The results went to the documents folder, every row of them, and the
    // pane says where.
    void expectResultsInTheDocumentsFolder() {
        const QString movedTo = QStringLiteral(": Вакансии сохранены в другую папку: ");
        const qsizetype at = log().indexOf(movedTo);
        ASSERT_GE(at, 0) << log().toStdString();
        const QString savedPath = log().mid(at + movedTo.size()).section(u'\n', 0, 0);
        EXPECT_TRUE(savedPath.startsWith(QDir::toNativeSeparators(home() + "/Documents/results-")))
            << savedPath.toStdString();
        EXPECT_EQ(ResultIds(savedPath), SearchedIds(*server));
        EXPECT_TRUE(log().contains(QStringLiteral(": файл сохранен успешно")));
        EXPECT_TRUE(files(folder(), "results-*.csv").isEmpty()) << "a cut results file is left behind";
    }

    // The folder refused the run's log: it is in the documents folder, the
    // pane says why and, as its last line, where, and the file holds the pane.
    void expectLogInTheDocumentsFolder() {
        const QStringList lines = log().split(u'\n');
        ASSERT_GE(lines.size(), 2);
        const QString announced = QStringLiteral(": Лог записан в файл ");
        ASSERT_TRUE(lines.last().contains(announced)) << lines.last().toStdString();
        const QString saved = lines.last().section(announced, 1);
        EXPECT_TRUE(saved.startsWith(QDir::toNativeSeparators(home() + "/Documents/log-")))
            << saved.toStdString();
        EXPECT_TRUE(lines[lines.size() - 2].contains(QStringLiteral(": Ошибка: ")))
            << lines[lines.size() - 2].toStdString();
        EXPECT_EQ(ReadFile(saved), lib::enc::encodeTextFile(lines));
        EXPECT_FALSE(QFile::exists(path(QFileInfo(saved).fileName())));
    }

    // A change of the proxy field, which the folder cannot take.
    void expectProxyEditErrorBox() {
        AppMessageBox::takeRecorded();
        TypeText(form->ProxyEdit, QStringLiteral("1"));
        const auto boxes = AppMessageBox::takeRecorded();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Error);
        EXPECT_EQ(boxes[0].title, kApplicationTitle);
        EXPECT_TRUE(boxes[0].text.contains(QLatin1String("proxy.txt"))) << boxes[0].text.toStdString();
        EXPECT_TRUE(form->ProxyEdit->text().endsWith(u'1'));
    }

    // Closing, which saves the choice the folder cannot take.
    void expectCloseErrorBox() {
        form->CatsTree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        AppMessageBox::takeRecorded();
        form->close();
        const auto boxes = AppMessageBox::takeRecorded();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Error);
        EXPECT_TRUE(boxes[0].text.contains(QLatin1String("selected.txt"))) << boxes[0].text.toStdString();
    }

    QTemporaryDir root;
    std::unique_ptr<ScopedEnvironment> homeEnv, configEnv;
    std::unique_ptr<board::Server> server;
    std::unique_ptr<TMainForm> form;
    bool mounted = false;
};

TEST_F(ProgramFiles, readOnlyFolderResultsGoToTheDocumentsFolderAndEveryWriteIsReported) {
    if (!mountFolder("size=4m"))
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    writeProgramFiles();
    WriteFile(path("proxy.txt"), "127.0.0.1:3128\r\n");
    remountReadOnly();

    open();
    // The store cannot be made there: the window says so and works without it.
    const auto boxes = AppMessageBox::takeRecorded();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("База вакансий"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("сбор идёт без базы"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(form->VacancyStore);
    EXPECT_EQ(form->ProxyEdit->text(), QStringLiteral("127.0.0.1:3128"));
    form->PeriodAllRadioButton->setChecked(true);
    runToTheEnd();
    expectResultsInTheDocumentsFolder();
    expectLogInTheDocumentsFolder();
    expectProxyEditErrorBox();
    expectUsable();
    expectCloseErrorBox();
}

TEST_F(ProgramFiles, diskFillingUpResultsGoToTheDocumentsFolderAndEveryWriteIsReported) {
    // Room for the program's files, not for the results of 300 vacancies.
    if (!mountFolder("size=64k"))
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    writeProgramFiles();

    open();
    // Not even the store fits: the window says so and works without it.
    const auto boxes = AppMessageBox::takeRecorded();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("сбор идёт без базы"))) << boxes[0].text.toStdString();
    form->PeriodAllRadioButton->setChecked(true);
    runToTheEnd();
    expectResultsInTheDocumentsFolder();

    // Now full to the last byte: nothing more fits.
    QFile filler(path("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    runToTheEnd();
    expectResultsInTheDocumentsFolder();
    expectLogInTheDocumentsFolder();
    expectProxyEditErrorBox();
    expectUsable();
    expectCloseErrorBox();
}

// A catalogue the window cannot use: the error box when it cannot be read,
// else the tree holds what could be loaded.
struct CatalogueCase {
    const char* name;
    std::function<void(const QString& path)> write;
    int topLevelNodes;
    const char* boxText; // in the error box; none expected when null
};

void PrintTo(const CatalogueCase& c, std::ostream* out) {
    *out << c.name;
}

void WriteSparse(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        throw std::runtime_error("cannot make " + path.toStdString());
}

QByteArray ManyCategories(int count) {
    QByteArray json = R"({"categories":[)";
    for (int i = 1; i <= count; ++i)
        json += QStringLiteral(R"(%1{"id":%2,"name":"Категория %2","roles":[{"id":%3,"name":"Роль %3"}]})")
                    .arg(i > 1 ? "," : "")
                    .arg(i)
                    .arg(100000 + i)
                    .toUtf8();
    return json + "]}";
}

const CatalogueCase kCatalogues[] = {
    {"Missing", [](const QString&) {}, 0, "cats.html"},
    {"Empty", [](const QString& p) { WriteFile(p, ""); }, 0, nullptr},
    {"NotJson", [](const QString& p) { WriteFile(p, "<html><body>404</body></html>"); }, 0, nullptr},
    {"CutInHalf",
     [](const QString& p) {
         const std::string& json = board::embeddedCatalogueJson();
         WriteFile(p, QByteArray::fromStdString(json.substr(0, json.size() / 2)));
     },
     0, nullptr},
    {"CategoriesNotAnArray", [](const QString& p) { WriteFile(p, R"({"categories":{"id":1,"name":"x"}})"); },
     0, nullptr},
    {"RolesNotAnArray",
     [](const QString& p) {
         WriteFile(p,
                   R"({"categories":[{"id":1,"name":"Продажи","roles":"Кассир"},{"id":2,"name":"Склад"}]})");
     },
     2, nullptr},
    {"NestedAMillionLevels",
     [](const QString& p) { WriteFile(p, R"({"categories":)" + QByteArray(1000000, '[')); }, 0, nullptr},
    {"BinaryRubbish",
     [](const QString& p) {
         QByteArray bytes;
         for (int i = 0; i < 1 << 16; ++i)
             bytes += static_cast<char>((i * 7919) % 251);
         WriteFile(p, bytes);
     },
     0, nullptr},
    {"Utf16WithByteOrderMark",
     [](const QString& p) {
         const QString json = QString::fromStdString(board::embeddedCatalogueJson());
         WriteFile(p, QByteArray("\xFF\xFE") +
                          QByteArray(reinterpret_cast<const char*>(json.utf16()), json.size() * 2));
     },
     0, nullptr},
    {"TenThousandCategories", [](const QString& p) { WriteFile(p, ManyCategories(10000)); }, 10000, nullptr},
    {"OneGigabyteOfZeros", [](const QString& p) { WriteSparse(p, 1LL << 30); }, 0, "cats.html"},
};

class BrokenCatalogue : public ProgramFiles, public testing::WithParamInterface<CatalogueCase> {};

TEST_P(BrokenCatalogue, leavesTheWindowUsable) {
    const CatalogueCase& c = GetParam();
    writeProgramFiles();
    QFile::remove(path("cats.html"));
    c.write(path("cats.html"));

    QElapsedTimer shown;
    shown.start();
    open();
    const auto boxes = AppMessageBox::takeRecorded();
    if (c.boxText) {
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].kind, AppMessageBox::Kind::Error);
        EXPECT_TRUE(boxes[0].text.contains(QLatin1String(c.boxText))) << boxes[0].text.toStdString();
    } else {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
    }
    EXPECT_EQ(form->CatsTree->topLevelItemCount(), c.topLevelNodes);
    EXPECT_LT(shown.elapsed(), 20000) << "ms to show the window";
    ExpectPeakMemoryBelow(512);
    expectUsable();
    EXPECT_FALSE(SearchedIds(*server).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Catalogues, BrokenCatalogue, testing::ValuesIn(kCatalogues),
                         [](const auto& info) { return std::string(info.param.name); });

// "selected.txt" as other programs save it: the byte-order mark chooses the
// encoding, else the system's code page (and Windows-1251 when the bytes are
// not UTF-8).
struct SelectionCase {
    const char* name;
    QByteArray (*encode)(const QString& text);
};

void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.name;
}

QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                           : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

const SelectionCase kSelections[] = {
    {"Utf8WithByteOrderMark", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); }},
    {"Utf8", [](const QString& t) { return t.toUtf8(); }},
    {"Utf16LittleEndian", [](const QString& t) { return Utf16(t, false); }},
    {"Utf16BigEndian", [](const QString& t) { return Utf16(t, true); }},
    {"Windows1251", [](const QString& t) { return ToCp1251(t); }},
};

class SelectionFile : public ProgramFiles, public testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionFile, restoresTheCheckedNodes) {
    writeProgramFiles();
    // A category and a role of another one, in any letter case, with a line no node has.
    const QByteArray catalogue = QByteArray::fromStdString(board::embeddedCatalogueJson());
    const board::Catalogue parsed = board::parseCatalogue(catalogue.toStdString());
    const board::Category& first = parsed.categories.at(0);
    const board::Category& second = parsed.categories.at(1);
    const board::Role& role = *parsed.role(second.roleIds.at(0));
    const QString category = QString::fromStdString(first.name) + QStringLiteral(" (%1)").arg(first.id);
    const QString roleText = QString::fromStdString(role.name) + QStringLiteral(" (%1)").arg(role.id);
    WriteFile(path("selected.txt"),
              GetParam().encode(category.toUpper() + "\r\n" + roleText + "\r\nНет такой (0)\r\n"));

    open();
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
    QStringList checked;
    for (QTreeWidgetItemIterator it(form->CatsTree); *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked)
            checked.append((*it)->text(0));
    EXPECT_EQ(checked, (QStringList{category, roleText}));
    expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Encodings, SelectionFile, testing::ValuesIn(kSelections),
                         [](const auto& info) { return std::string(info.param.name); });

// "proxy.txt" holding rubbish: shown as it is, never rewritten at start-up,
// and a run that is asked to use it refuses it in the log: it never goes
// without the proxy it was asked to use.
struct ProxyCase {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.name;
}

QByteArray EveryByte() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

const ProxyCase kProxies[] = {
    {"EveryByteValue", EveryByte()},
    {"NulBytesAroundTheColon", QByteArray("\0host\0:\0"
                                          "80\0",
                                          10)},
    {"TwoColons", "proxy:80:90\r\n"},
    {"PortOutOfRange", "127.0.0.1:99999999999999999999\r\n"},
    {"BlanksAndControlsOnly", " \t\r\n\x01\x1F \r\n"},
    {"AMegabyteWithoutColon", QByteArray(1 << 20, 'a')},
    {"AMegabyteWithColon", QByteArray(1 << 19, 'a') + ':' + QByteArray(1 << 19, '1')},
};

class RubbishProxyFile : public ProgramFiles, public testing::WithParamInterface<ProxyCase> {};

TEST_P(RubbishProxyFile, isShownNeverRewrittenAndRefusedByTheRun) {
    writeProgramFiles();
    WriteFile(path("proxy.txt"), GetParam().bytes);

    open();
    EXPECT_TRUE(AppMessageBox::takeRecorded().isEmpty());
    EXPECT_EQ(ReadFile(path("proxy.txt")), GetParam().bytes);

    form->UseProxyCheckBox->setChecked(true);
    const ProxySetting proxy = ParseProxy(true, form->ProxyEdit->text());
    runToTheEnd();
    EXPECT_EQ(ReadFile(path("proxy.txt")), GetParam().bytes);
    if (proxy.use && !proxy.valid) {
        EXPECT_TRUE(log().contains(QStringLiteral(": Ошибка: прокси \""))) << log().toStdString();
        EXPECT_TRUE(server->requests().empty());
    } else {
        EXPECT_FALSE(proxy.use);
        EXPECT_FALSE(SearchedIds(*server).isEmpty());
    }
    form->UseProxyCheckBox->setChecked(false);
    expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Rubbish, RubbishProxyFile, testing::ValuesIn(kProxies),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The store fills the disk in the middle of a run: one error line, and the run
// goes on in memory and saves every row, the store holding the pages before.
TEST_F(ProgramFiles, aStoreThatFillsTheDiskMidRunLosesNoRow) {
    if (!mountFolder("size=256k"))
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    writeProgramFiles();

    open();
    const auto boxes = AppMessageBox::takeRecorded();
    ASSERT_TRUE(boxes.isEmpty()) << boxes.front().text.toStdString();
    ASSERT_TRUE(form->VacancyStore);
    form->PeriodAllRadioButton->setChecked(true);
    runToTheEnd();
    const QStringList failures = log().split(u'\n').filter(QStringLiteral("сбор продолжается без базы"));
    ASSERT_EQ(failures.size(), 1) << log().toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral(": Ошибка: "))) << failures[0].toStdString();
    expectResultsInTheDocumentsFolder();
}

} // namespace

namespace {

// The runner's files when it dies mid-run: by a kill, or by the file size
// limit while it saves its results.
class RunnerFiles : public ProgramFiles {
protected:
    void SetUp() override {
        ProgramFiles::SetUp();
        board::Options options;
        options.data.vacancies = 300;
        options.behavior.latencyMs = 5; // a card run long enough to be killed in
        server = std::make_unique<board::Server>(options);
        server->start();
    }

    QStringList args(const QStringList& more) const {
        const QString base = QString::fromStdString(server->baseUrl());
        return QStringList{"--site-root", base,     "--api-root",    base,
                           "--dir",       folder(), "--error-pause", "0.05"} +
               more;
    }

    void start(QProcess& runner, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        runner.setProcessEnvironment(environment);
        runner.start(QStringLiteral(TRUDOMIR_COLLECT_PATH), arguments);
        ASSERT_TRUE(runner.waitForStarted());
    }

    // The log lines the runner echoed to stderr.
    static QStringList Shown(const QByteArray& err) {
        return QString::fromLocal8Bit(err).split(u'\n').filter(LogLinePattern());
    }

    QStringList logLines(const QString& name) const {
        return QString::fromLocal8Bit(ReadFile(path(name))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

// Killed mid-run, the runner leaves a log of every line it showed; the resumed
// run goes on writing that log, which ends by naming itself.
TEST_F(RunnerFiles, aKilledRunLeavesTheLogOfWhatItShowedAndTheResumedRunAppendsToIt) {
    QProcess runner;
    start(runner, args({"--period", "all", "--cards"}));
    QByteArray err;
    while (err.count("Загружаем страницу") < 3 && runner.state() == QProcess::Running) {
        runner.waitForReadyRead(20);
        err += runner.readAllStandardError();
    }
    ASSERT_EQ(runner.state(), QProcess::Running) << "it got to the end first";
    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    runner.waitForFinished();
    err += runner.readAllStandardError();

    const QStringList logs = files(folder(), "log-*.txt");
    ASSERT_EQ(logs.size(), 1);
    const QStringList shown = Shown(err);
    const QStringList killed = logLines(logs[0]);
    ASSERT_GT(shown.size(), 5);
    // The file gets each line just before it is shown: the kill may fall between the two.
    EXPECT_EQ(killed.mid(0, shown.size()), shown);
    EXPECT_LE(killed.size() - shown.size(), 1);
    EXPECT_TRUE(files(folder(), "results-*.csv").isEmpty());

    QProcess resumed;
    start(resumed, args({"--resume"}));
    ASSERT_TRUE(resumed.waitForFinished(120000));
    EXPECT_EQ(resumed.exitCode(), 0);
    const QStringList resumedShown = Shown(resumed.readAllStandardError());
    EXPECT_EQ(files(folder(), "log-*.txt"), logs);
    const QStringList whole = logLines(logs[0]);
    EXPECT_EQ(whole.mid(0, killed.size()), killed);
    EXPECT_EQ(whole.mid(killed.size()), resumedShown);
    ASSERT_FALSE(resumedShown.isEmpty());
    EXPECT_TRUE(resumedShown.first().contains(QStringLiteral(": Продолжаем прерванный сбор")));
    EXPECT_TRUE(resumedShown.last().endsWith(QStringLiteral(": Лог записан в файл ") +
                                             QDir::toNativeSeparators(path(logs[0]))));
}

// A runner that dies while it writes its results (here: at the file size
// limit, a kill at a fixed byte) leaves no results file cut short under a
// results name, only its hidden temporary; the next run writes the whole file.
TEST_F(RunnerFiles, aRunnerDyingWhileItSavesTheResultsLeavesNoCutResultsFile) {
    constexpr rlim_t kLimit = 64 * 1024; // above the log's size, below the results'
    QProcess runner;
    runner.setChildProcessModifier([] {
        const rlimit size{kLimit, kLimit};
        const rlimit core{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::setrlimit(RLIMIT_CORE, &core);
        ::signal(SIGXFSZ, SIG_DFL);
    });
    start(runner, args({"--period", "all", "--no-store"}));
    ASSERT_TRUE(runner.waitForFinished(120000));
    EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit) << runner.readAllStandardError().toStdString();

    EXPECT_EQ(files(folder(), "results-*"), QStringList());
    const QStringList parts = QDir(folder()).entryList({".results-*.csv.part"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(QFileInfo(path(parts[0])).size(), qint64{kLimit});

    QProcess again;
    start(again, args({"--period", "all", "--no-store"}));
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    const QStringList results = files(folder(), "results-*.csv");
    ASSERT_EQ(results.size(), 1);
    EXPECT_GT(QFileInfo(path(results[0])).size(), qint64{kLimit});
    EXPECT_EQ(ResultIds(path(results[0])), SearchedIds(*server));
    // Only the dead run's temporary beside it.
    EXPECT_EQ(QDir(folder()).entryList({".results-*"}, QDir::Files | QDir::Hidden), parts);
}

} // namespace
