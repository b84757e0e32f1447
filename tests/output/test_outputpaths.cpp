// A file given for one more output of a run never names what the run or the program keeps.
#include "output/outputpaths.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace output;

namespace {

// Builds the run that the CheckOutputPath cases are compared with. The paths are plain strings and
// nothing here creates them, so each expected result has to follow from the text of the path and
// the case's folder flag.
RunOutputs Outputs() {
    RunOutputs outputs;
    outputs.folder = QStringLiteral("/home/anna/vacancies");
    // Each name is joined to the folder, giving for example
    // "/home/anna/vacancies/vacancies.sqlite-wal". SQLite keeps its journal and shared memory in
    // the -wal and -shm files, so an output written over one of them would harm the database too.
    for (const char* store :
         {"vacancies.sqlite", "vacancies.sqlite-wal", "vacancies.sqlite-shm", "vacancies.sqlite.lock"})
        outputs.store.append(outputs.folder + u'/' + QLatin1String(store));
    // A store file outside the results folder: it must be refused because it is listed, not
    // because of where it lies.
    outputs.store.append(QStringLiteral("/srv/base.db"));
    outputs.program = QStringLiteral("/opt/trudomir/trudomir-collect");
    // The flag is kept with its path because the check hands it back: a clash with crm.csv is
    // expected to carry "--contacts".
    outputs.outputs.append({QStringLiteral("--contacts"), QStringLiteral("/home/anna/crm.csv")});
    return outputs;
}

// Outputs() lists no results, workbook or log files, so those refusals rest on the name's pattern
// together with its folder. In the run's folder results-x.csv is refused, but results.csv lacks
// the hyphen and log-5217.csv has the wrong extension, so both pass.
TEST(CheckOutputPath, everyFileOfTheRunOrTheProgramIsRefused) {
    const struct {
        const char* name;
        // Given as already resolved, so ResolvePath plays no part here. A second value of true
        // marks a folder; left out, the path counts as a file.
        ResolvedPath path;
        // An empty {} expects no clash. The text after the clash is the other output's flag, and
        // stays empty for every other kind.
        OutputCheck check;
    } cases[] = {
        {"theStore", {"/home/anna/vacancies/vacancies.sqlite"}, {OutputClash::Store, {}}},
        {"theStoresJournal", {"/home/anna/vacancies/vacancies.sqlite-wal"}, {OutputClash::Store, {}}},
        {"theStoresLock", {"/home/anna/vacancies/vacancies.sqlite.lock"}, {OutputClash::Store, {}}},
        {"aStoreGivenElsewhere", {"/srv/base.db"}, {OutputClash::Store, {}}},
        {"aResultsFile", {"/home/anna/vacancies/results-20261218100000.csv"}, {OutputClash::Results, {}}},
        {"aResultsFileOfTheSameSecond",
         {"/home/anna/vacancies/results-20261218100000-2.csv"},
         {OutputClash::Results, {}}},
        {"aResultsNameNotMadeYet", {"/home/anna/vacancies/results-x.csv"}, {OutputClash::Results, {}}},
        {"aWorkbook", {"/home/anna/vacancies/results-20261218100000.xlsx"}, {OutputClash::Workbook, {}}},
        {"aLog", {"/home/anna/vacancies/log-5217.txt"}, {OutputClash::Log, {}}},
        {"aLogOfANegativeTick", {"/home/anna/vacancies/log--1944.txt"}, {OutputClash::Log, {}}},
        {"anotherOutput", {"/home/anna/crm.csv"}, {OutputClash::OtherOutput, QStringLiteral("--contacts")}},
        {"aFolder", {"/home/anna/vacancies", true}, {OutputClash::Folder, {}}},
        {"aFolderNotMadeYet", {"/home/anna/new", true}, {OutputClash::Folder, {}}},
        {"theProgram", {"/opt/trudomir/trudomir-collect"}, {OutputClash::Program, {}}},
        // Names like the run's elsewhere, or only near them, are the user's.
        {"employersBesideTheResults", {"/home/anna/vacancies/employers.csv"}, {}},
        {"aResultsNameInAnotherFolder", {"/home/anna/results-20261218100000.csv"}, {}},
        {"aResultsNameInASubfolder", {"/home/anna/vacancies/old/results-20261218100000.csv"}, {}},
        {"justResults", {"/home/anna/vacancies/results.csv"}, {}},
        {"aLogOfAnotherKind", {"/home/anna/vacancies/log-5217.csv"}, {}},
        {"theStoreOfAnotherFolder", {"/home/anna/vacancies.sqlite"}, {}},
    };
    const RunOutputs outputs = Outputs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckOutputPath(c.path, outputs), c.check);
    }
}

TEST(OutputClashMessage, namesTheFlagThePathAndWhatItIs) {
    // The message must quote the path just as it was passed, with the tilde not expanded.
    const QString path = QStringLiteral("~/x");
    const struct {
        OutputCheck check;
        // UTF-8 bytes, so the comparison decodes them with fromUtf8. No clash gives an empty
        // message.
        const char* says;
    } cases[] = {
        {{OutputClash::Store, {}}, "--employers \"~/x\": это файл базы вакансий — укажите другой файл"},
        {{OutputClash::Results, {}},
         "--employers \"~/x\": так в папке результатов называются файлы вакансий (results-….csv) — укажите "
         "другой файл"},
        {{OutputClash::Workbook, {}},
         "--employers \"~/x\": так в папке результатов называются файлы Excel (results-….xlsx) — укажите "
         "другой файл"},
        {{OutputClash::Log, {}},
         "--employers \"~/x\": так в папке результатов называются файлы лога (log-….txt) — укажите другой "
         "файл"},
        {{OutputClash::OtherOutput, QStringLiteral("--contacts")},
         "--employers \"~/x\": этот файл уже указан в --contacts — укажите другой файл"},
        {{OutputClash::Folder, {}}, "--employers \"~/x\": это папка, а нужен файл — укажите другой файл"},
        {{OutputClash::Program, {}}, "--employers \"~/x\": это сама программа — укажите другой файл"},
        {{OutputClash::None, {}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputClashMessage(QStringLiteral("--employers"), path, c.check),
                  QString::fromUtf8(c.says));
}

// Paths are compared as the files they name: relative, with "..", through
// symbolic links, made or not yet.
TEST(ResolvePath, theSameFileHowEverItIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary folder may itself be reached through a symbolic link. Expected paths built on
    // the uncanonical one would then differ from the resolved ones.
    const QString real = QDir(dir.path()).canonicalPath();
    // Makes both runs and runs/old; the second is needed for the ".." case and as the working
    // folder below.
    ASSERT_TRUE(QDir(real).mkpath(QStringLiteral("runs/old")));
    QFile store(real + QStringLiteral("/runs/vacancies.sqlite"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.close();
    // QFile::link takes the target first and the link's own name second, so "linked" leads to
    // runs.
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/runs"), real + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(store.fileName(), real + QStringLiteral("/store-link")));

    const QString storePath = real + QStringLiteral("/runs/vacancies.sqlite");
    const struct {
        const char* name;
        QString given;
        // For a path not made yet, the part that exists is still followed through links:
        // linked/new/../x.csv becomes runs/x.csv although "new" is missing. A trailing slash alone
        // marks a folder, and is dropped from the resolved path.
        ResolvedPath resolved;
    } cases[] = {
        {"asItIs", storePath, {storePath}},
        {"throughALinkedFolder", real + QStringLiteral("/linked/vacancies.sqlite"), {storePath}},
        {"aLinkToIt", real + QStringLiteral("/store-link"), {storePath}},
        {"withDotDot", real + QStringLiteral("/runs/old/../vacancies.sqlite"), {storePath}},
        {"notMadeYetInALinkedFolder",
         real + QStringLiteral("/linked/results-1.csv"),
         {real + QStringLiteral("/runs/results-1.csv")}},
        {"notMadeYetUnderAMissingFolder",
         real + QStringLiteral("/linked/new/../x.csv"),
         {real + QStringLiteral("/runs/x.csv")}},
        {"aFolder", real + QStringLiteral("/linked"), {real + QStringLiteral("/runs"), true}},
        {"aFolderNotMadeYet", real + QStringLiteral("/new/"), {real + QStringLiteral("/new"), true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolvePath(c.given), c.resolved);
    }
    // Relative to the working folder.
    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process. From runs/old, "../vacancies.sqlite" leads
    // to the store in runs.
    ASSERT_TRUE(QDir::setCurrent(real + QStringLiteral("/runs/old")));
    EXPECT_EQ(ResolvePath(QStringLiteral("../vacancies.sqlite")), ResolvedPath{storePath});
    // Put back before the temporary folder is removed at the end of the scope, so later tests
    // don't start in a deleted folder. The check above is an EXPECT, so its failure still reaches
    // this line.
    QDir::setCurrent(before);
}

} // namespace
