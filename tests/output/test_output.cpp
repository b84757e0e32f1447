// The results file and the run log file.
#include "lib/encoding.h"
#include "lib/failure.h"
#include "output/employers.h"
#include "output/results.h"
#include "output/runlog.h"
#include "output/xlsx.h"
#include "scraper/columns.h"
#include "tests/support/cp1251.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>
#include <random>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

using namespace lib;
using namespace scraper;
using namespace output;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Rows as a finished run holds them, and its log as whoever shows it gets it.
class OutputTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Values in the order of the results' seventeen lists; the columns kept
    // beside them (the employer's, the phones as read) empty.
    void AddRow(const QStringList& values17) {
        for (std::size_t i = 0; i < kColumns.size(); ++i)
            (rows_.*kColumns[i].list).append(values17.value(qsizetype(i)));
    }

    // The export of the rows into the test's folder, not opened.
    QString SaveCsv(const QString& folder) { return SaveResults(rows_, log(), folder, false).csv; }
    QString SaveCsv() { return SaveCsv(dir_.path()); }

    // A line of the run's log with its date and time: first into the run's
    // log file, when there is one, then shown.
    void show(TRunLogFile* file, const QString& line) {
        if (file)
            file->add(line);
        shown_.append(line);
    }
    // The run's log sink: each line stamped, as the job does.
    LogLine log(TRunLogFile* file = nullptr) {
        return
            [this, file](const QString& text) { show(file, QStringLiteral("01.01.2026 10:00:09: ") + text); };
    }

    QStringList Lines() const { return shown_; }

    QTemporaryDir dir_;
    ColumnLists rows_;
    QStringList shown_;
};

TEST(ResultsName, fourteenDigitsFromOneClockReading) {
    EXPECT_EQ(ResultsFileName(QDateTime(QDate(2026, 2, 1), QTime(9, 5, 3))), "results-20260201090503.csv");
    EXPECT_EQ(ResultsFileName(QDateTime(QDate(987, 12, 31), QTime(23, 59, 59))),
              "results-09871231235959.csv");
}

TEST(CsvFieldTest, quotedSoASpreadsheetReadsItBackIntact) {
    const std::pair<QString, QString> cases[] = {
        {"Кассир", "\"Кассир\""},
        {"ООО \"Ромашка\"", "\"ООО \"\"Ромашка\"\"\""},
        {"a;b\r\nc", "\"a;b\r\nc\""},
        {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"+7 (495) 123-45-67", "\"'+7 (495) 123-45-67\""},
        {"-5", "\"'-5\""},
        {"@x", "\"'@x\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"a=b", "\"a=b\""},
        {"null", "\"null\""},
        {"", "\"\""},
    };
    for (const auto& [value, field] : cases)
        EXPECT_EQ(CsvField(value), field) << value.toStdString();
    EXPECT_EQ(CsvLine({"a", "b"}), "\"a\";\"b\"\r\n");
}

TEST_F(OutputTest, writesFourteenColumnsInWindows1251) {
    AddRow({"https://s/v/1", "", "Кассир", "ООО \"Ромашка\"", "null", "1", "19.09.2024", "20.09.2024", "150",
            "Полная", "null", "Опыт", " честность", "null", "null", "https://site", "+7 900"});
    AddRow({"u2", "", "Ёлка—№«»", "c", "s", "2", "a", "r", "v", "b", "p", "d", "t", "Анна", "e@x", "",
            "111; 222"});
    AddRow({"u3", "", "₽ 😀", "c", "s", "3", "a", "r", "v", "b", "p", "d", "t", "k", "e", "", "p"});

    const QString path = SaveCsv();
    ASSERT_FALSE(path.isEmpty());
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(QRegularExpression("^results-\\d{14}\\.csv$").match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir_.path()).absolutePath());

    const QByteArray bytes = ReadAll(path);
    const QByteArray expected = ToCp1251(
        u"\"URL\";\"Вакансия\";\"Компания\";\"Зарплата\";\"Вакансия №\";\"Добавлена\";\"Обновлена\";"
        u"\"Занятость\";\"Место работы\";\"Описание\";\"Личные качества\";\"Контакт\";\"Email\";"
        u"\"Телефоны\"\r\n"
        u"\"https://s/v/1\";\"Кассир\";\"ООО \"\"Ромашка\"\"\";\"null\";\"1\";\"19.09.2024\";"
        u"\"20.09.2024\";\"Полная\";\"\";\"Опыт\";\" честность\";\"\";\"\";\"'+7 900\"\r\n"
        u"\"u2\";\"Ёлка—№«»\";\"c\";\"s\";\"2\";\"a\";\"r\";\"b\";\"p\";\"d\";\"t\";\"Анна\";\"e@x\";"
        u"\"111; 222\"\r\n"
        u"\"u3\";\"? ?\";\"c\";\"s\";\"3\";\"a\";\"r\";\"b\";\"p\";\"d\";\"t\";\"k\";\"e\";\"p\"\r\n");
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\xA8\xEB\xEA\xE0\x97\xB9\xAB\xBB")); // Ёлка—№«» one byte each
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{name}); // no temporary left

    // A file that is not opened is not said to be.
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(
        lines[0].endsWith(": Сохраняем вакансии (3) в файл Excel: " + QDir::toNativeSeparators(path)));
    EXPECT_TRUE(lines[1].endsWith(": файл сохранен успешно"));
    EXPECT_TRUE(lines[2].endsWith(": Символов, которых нет в кодировке Windows-1251, заменено на \"?\": 2"));
}

// Every UTF-16 code unit, lone surrogates and pairs included, is written as
// the system's conversion writes it, with the same count of replacements.
TEST_F(OutputTest, everyCharacterAsTheSystemConversionWritesIt) {
    QString all;
    for (char32_t c = 1; c < 0x10000; ++c)
        if (!QChar::isSurrogate(c))
            all += QChar(c);
    all += QChar(0xD83D);                                    // lone high surrogate
    all += QStringLiteral("x") + QChar(0xDE00) + u'y';       // lone low surrogate
    all += QString::fromUcs4(U"\U0001F600") + QChar(0xD800); // a pair, then a high one at the end
    QStringList values(17, QStringLiteral("v"));
    values[11] = all; // the description
    AddRow(values);

    const QString path = dir_.filePath("all.csv");
    const qsizetype replaced = WriteResultsFile(rows_, path);
    qsizetype expectedReplaced = 0;
    lib::enc::setSystemCodePage("WINDOWS-1251");
    const QByteArray expected =
        lib::enc::toSystemCodePage(CsvLine(ResultsHeader()) + ResultsLine(rows_, 0), &expectedReplaced);
    lib::enc::setSystemCodePage({});
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(replaced, expectedReplaced);
    EXPECT_GT(replaced, 60000);
}

TEST_F(OutputTest, unwritableFolderFallsBackToTheDocumentsFolder) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    AddRow(QStringList(17, "x"));

    const QString path = SaveCsv(dir_.path() + "/missing/folder");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(home.path())) << path.toStdString();
    EXPECT_TRUE(ReadAll(path).endsWith("\"x\"\r\n"));
    const QStringList lines = Lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains(": Ошибка: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(lines[3].endsWith(": файл сохранен успешно"));
}

// A disk of a few pages of its own, mounted on a folder for as long as it
// lives, where the system lets this process mount one.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(QFile::encodeName(folder)) {
#ifdef Q_OS_LINUX
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=64k") == 0;
#endif
    }
    ~SmallDisk() {
#ifdef Q_OS_LINUX
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const {
        return mounted_;
    }

private:
    const QByteArray folder_;
    bool mounted_ = false;
};

// Each writer on a disk that fills up says so in Russian first and leaves no part of a file behind.
TEST_F(OutputTest, aFullDiskIsSaidInRussianByEveryWriter) {
    const QString folder = dir_.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const SmallDisk disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    // Far more than the disk holds, in texts that do not compress to a few pages.
    std::minstd_rand random(33);
    for (int i = 0; i < 40; ++i) {
        QStringList values;
        for (int v = 0; v < 17; ++v) {
            QString text;
            while (text.size() < 2000)
                text += QString::number(random(), 36);
            values.append(text);
        }
        AddRow(values);
    }
    const struct {
        const char* name;
        QString file;
        std::function<void(const QString&)> write;
        QString begins;
    } writers[] = {
        {"results", "results.csv", [&](const QString& path) { WriteResultsFile(rows_, path); },
         QStringLiteral("не удалось записать файл %1: Диск заполнен (")},
        {"workbook", "results.xlsx", [&](const QString& path) { WriteXlsxFile(rows_, path); },
         QStringLiteral("Файл Excel не записан: %1: Диск заполнен (")},
        {"employers", "employers.csv", [&](const QString& path) { WriteEmployersFile(rows_, path); },
         QStringLiteral("не удалось записать файл %1: Диск заполнен (")},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const QString path = QDir(folder).filePath(w.file);
        try {
            w.write(path);
            ADD_FAILURE() << "written";
        } catch (const lib::Failure& failure) {
            EXPECT_TRUE(failure.text().startsWith(w.begins.arg(path))) << failure.text().toStdString();
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// Two runs in one second, or two runners in one folder, keep both files.
TEST_F(OutputTest, aResultsFileOfTheSameSecondIsKeptAndTheNewOneTakesTheNextName) {
    AddRow(QStringList(17, QStringLiteral("новая")));
    // Whatever second the export falls in, a file of that name is there already.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 5; ++s) {
        QFile earlier(dir_.filePath(ResultsFileName(now.addSecs(s))));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\r\n");
    }
    const QString path = SaveCsv();
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(name.endsWith(QLatin1String("-2.csv"))) << name.toStdString();
    EXPECT_TRUE(ReadAll(path).endsWith(ToCp1251(u"\"новая\"\r\n")));
    EXPECT_EQ(ReadAll(dir_.filePath(name.chopped(6) + ".csv")), "earlier run\r\n");
    EXPECT_TRUE(
        Lines().first().endsWith(": Сохраняем вакансии (1) в файл Excel: " + QDir::toNativeSeparators(path)));
}

TEST(FreeFile, theFirstNameNotTakenIsCreatedEmpty) {
    const struct {
        const char* name;
        int n;
        const char* numbered;
    } names[] = {{"log-5.txt", 1, "log-5.txt"},
                 {"log-5.txt", 2, "log-5-2.txt"},
                 {"results-20261215093000.csv", 13, "results-20261215093000-13.csv"},
                 {"noextension", 3, "noextension-3"},
                 {".hidden", 2, ".hidden-2"}};
    for (const auto& c : names)
        EXPECT_EQ(NumberedName(c.name, c.n), c.numbered);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(ClaimFreeFile(dir.path(), "log-7.txt"), dir.filePath("log-7.txt"));
    EXPECT_EQ(ClaimFreeFile(dir.path() + '/', "log-7.txt"), dir.filePath("log-7-2.txt"));
    EXPECT_EQ(ClaimFreeFile(dir.path(), "log-7.txt"), dir.filePath("log-7-3.txt"));
    EXPECT_EQ(QFileInfo(dir.filePath("log-7-3.txt")).size(), 0);
    EXPECT_THROW(ClaimFreeFile(dir.filePath("missing"), "log-7.txt"), Failure);
}

// A results name is claimed by its hidden temporary, and the file takes the
// name only when it is whole: the name is never taken twice, and never by a cut file.
TEST(FreeFile, aNameIsClaimedByItsTemporaryAndTakenWhenTheFileIsWhole) {
    EXPECT_EQ(PartPathFor("/a/b/results-1.csv"), "/a/b/.results-1.csv.part");
    EXPECT_EQ(PartPathFor("results-1.csv"), ".results-1.csv.part");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = ClaimFreeName(dir.path(), "results-1.csv");
    EXPECT_EQ(first, dir.filePath("results-1.csv"));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(ClaimFreeName(dir.path(), "results-1.csv"), dir.filePath("results-1-2.csv"));

    WriteFile(PartPathFor(first), "whole\r\n");
    CommitPart(first);
    EXPECT_EQ(ReadAll(first), "whole\r\n");
    EXPECT_FALSE(QFileInfo::exists(PartPathFor(first)));
    EXPECT_EQ(ClaimFreeName(dir.path(), "results-1.csv"), dir.filePath("results-1-3.csv"));
    EXPECT_THROW(ClaimFreeName(dir.filePath("missing"), "results-1.csv"), Failure);
    EXPECT_THROW(CommitPart(dir.filePath("never-claimed.csv")), Failure);
}

TEST(RunLogName, signed32BitTickCount) {
    EXPECT_EQ(RunLogFileName(0), "log-0.txt");
    EXPECT_EQ(RunLogFileName(123456), "log-123456.txt");
    EXPECT_EQ(RunLogFileName(2147483648LL), "log--2147483648.txt");
    EXPECT_EQ(RunLogFileName(4294967296LL + 5), "log-5.txt");
}

// The log is written as the run goes: each line is in the file as soon as it
// is given, as the run's pane shows it (a line or paragraph separator breaks
// the line, a no-break space is a space), and at the end the file is the
// whole log shown, its own name the last line.
TEST_F(OutputTest, runLogIsWrittenAsItGetsItsLinesAndEndsAsTheWholeLogShown) {
    lib::enc::setSystemCodePage("WINDOWS-1251");
    const auto systemCodePage = qScopeGuard([] { lib::enc::setSystemCodePage({}); });
    TRunLogFile file(dir_.path());
    const QString path = file.path();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir_.path()).absolutePath());
    EXPECT_EQ(ReadAll(path), "");

    const struct {
        QString line;
        QStringList inFile;
    } lines[] = {
        {"01.01.2026 10:00:00: Начинаем работу.", {"01.01.2026 10:00:00: Начинаем работу."}},
        {QStringLiteral("01.01.2026 10:00:01: Зарплата 50") + QChar::Nbsp + "000 ₽ 😀",
         {"01.01.2026 10:00:01: Зарплата 50 000 ₽ 😀"}},
        {QStringLiteral("01.01.2026 10:00:02: две") + QChar::LineSeparator + "строки",
         {"01.01.2026 10:00:02: две", "строки"}},
        {QStringLiteral("01.01.2026 10:00:03: абзац") + QChar::ParagraphSeparator + "другой",
         {"01.01.2026 10:00:03: абзац", "другой"}},
        {"01.01.2026 10:00:05: Работа завершена", {"01.01.2026 10:00:05: Работа завершена"}},
    };
    QStringList inFile;
    for (const auto& c : lines) {
        show(&file, c.line);
        inFile += c.inFile;
        EXPECT_EQ(ReadAll(path), lib::enc::encodeTextFile(inFile)) << c.line.toStdString();
    }
    file.finish(log(&file));
    inFile += Lines().last();
    show(&file, "01.01.2026 10:00:10: после конца"); // not the run's any more

    const QStringList pane = Lines();
    ASSERT_EQ(pane.size(), 7);
    EXPECT_TRUE(pane[5].endsWith(": Лог записан в файл " + QDir::toNativeSeparators(path)))
        << pane[5].toStdString();
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes, lib::enc::encodeTextFile(inFile));
    EXPECT_TRUE(bytes.contains("\xCD\xE0\xF7\xE8\xED\xE0\xE5\xEC")); // Начинаем, one byte a letter
    EXPECT_TRUE(bytes.contains("50 000 ? ?\r\n"));
    EXPECT_FALSE(bytes.contains(ToCp1251(u"после конца")));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A resumed run goes on writing the log of the run it continues, and names it at the end.
TEST_F(OutputTest, aResumedRunAppendsToTheLogOfTheRunItContinues) {
    const QString first = dir_.filePath("log-12345.txt");
    WriteFile(first, "01.01.2026 10:00:00: Начинаем работу.\r\n");
    const QByteArray before = ReadAll(first);
    {
        TRunLogFile file(dir_.path(), first);
        EXPECT_EQ(file.path(), first);
        show(&file, "02.01.2026 09:00:00: Продолжаем прерванный сбор");
        file.finish(log(&file));
    }
    EXPECT_TRUE(Lines().last().endsWith(": Лог записан в файл " + QDir::toNativeSeparators(first)))
        << Lines().last().toStdString();
    EXPECT_EQ(ReadAll(first), before + lib::enc::encodeTextFile(Lines()));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1);

    // A log that is gone: the run starts a file of its own.
    QFile::remove(first);
    const TRunLogFile next(dir_.path(), first);
    EXPECT_NE(next.path(), first);
    EXPECT_TRUE(QFileInfo::exists(next.path()));
}

// The folder refuses the log: it goes to the documents folder, as the results
// do, and the log says why and where; when no folder takes it, the log says so.
TEST_F(OutputTest, aLogTheFolderRefusesGoesToTheDocumentsFolder) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    {
        TRunLogFile file(dir_.filePath("missing"));
        const QString path = file.path();
        ASSERT_TRUE(path.startsWith(home.path() + "/Documents/log-")) << path.toStdString();
        show(&file, "01.01.2026 10:00:00: Начинаем работу.");
        file.finish(log(&file));
        const QStringList lines = Lines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[1].contains(": Ошибка: ") && lines[1].contains(dir_.filePath("missing")))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[2].endsWith(": Лог записан в файл " + QDir::toNativeSeparators(path)));
        EXPECT_EQ(ReadAll(path), lib::enc::encodeTextFile(lines));
    }

    // A home that is a file: no folder takes the log.
    const QString file = home.filePath("not-a-folder");
    WriteFile(file, "x");
    qputenv("HOME", file.toUtf8());
    TRunLogFile next(dir_.filePath("missing"));
    EXPECT_TRUE(next.path().isEmpty());
    shown_.clear();
    next.finish(log(&next));
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(": Лог записан в файл log-"));
    EXPECT_TRUE(lines[1].contains(": Ошибка: ")) << lines[1].toStdString();
}

} // namespace
