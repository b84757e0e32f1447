// trudomir-collect with a store it cannot use, run as a user who is not root
// where permissions matter: the run goes on without the store, says the real
// reason, saves every row and leaves nothing beside the store; and a run that
// gave up can be continued.
#include "tests/reliability/results_file.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

class StoreFaults : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Every user may go through and write in the test's folders, unless a case says otherwise.
        QFile::setPermissions(root_.path(), QFileDevice::Permissions(0x7777));
        for (const char* name : {"out", "home"}) {
            ASSERT_TRUE(QDir(root_.path()).mkdir(name));
            QFile::setPermissions(path(name), QFileDevice::Permissions(0x7777));
        }
        board::Options options;
        options.data.vacancies = 120;
        server_ = std::make_unique<board::Server>(options);
        server_->start();
    }
    void TearDown() override {
        if (!mounted_.isEmpty())
            ::umount2(QFile::encodeName(mounted_).constData(), MNT_DETACH);
    }

    QString path(const QString& name) const { return root_.filePath(name); }

    // The runner on the board into "out", as nobody when asked.
    Outcome collect(QStringList args, bool asNobody) {
        const QString base = QString::fromStdString(server_->baseUrl());
        args = QStringList{"--site-root", base, "--api-root", base, "--dir", path("out")} + args;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        process.setProcessEnvironment(environment);
        if (asNobody) {
            // A sanitizer build reads its suppressions at the end of the run: nobody must be able to.
            QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
            static const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]+)"));
            if (const QRegularExpressionMatch found = suppressions.match(leakOptions); found.hasMatch()) {
                const QString copy = path(QStringLiteral("lsan.supp"));
                QFile::remove(copy);
                QFile::copy(found.captured(1), copy);
                QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther);
                leakOptions.replace(found.capturedStart(1), found.capturedLength(1), copy);
                environment.insert(QStringLiteral("LSAN_OPTIONS"), leakOptions);
                process.setProcessEnvironment(environment);
            }
            process.setProgram(QStringLiteral("setpriv"));
            process.setArguments(QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                             QStringLiteral(TRUDOMIR_COLLECT_PATH)} +
                                 args);
        } else {
            process.setProgram(QStringLiteral(TRUDOMIR_COLLECT_PATH));
            process.setArguments(args);
        }
        process.start();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    QTemporaryDir root_;
    std::unique_ptr<board::Server> server_;
    QString mounted_;
};

struct UnusableStore {
    const char* name;
    // Makes the store's place; returns it, empty to skip the case.
    std::function<QString(StoreFaults&)> make;
    bool asNobody;
    const char* reason;
};

class UnusableStoreCase : public StoreFaults, public testing::WithParamInterface<UnusableStore> {
public:
    using StoreFaults::collect;
    using StoreFaults::path;
    QString& mounted() { return mounted_; }
};

void PrintTo(const UnusableStore& c, std::ostream* out) {
    *out << c.name;
}

QString MadeFolder(StoreFaults& test, const QString& name, int permissions) {
    auto& t = static_cast<UnusableStoreCase&>(test);
    QDir().mkpath(t.path(name));
    QFile::setPermissions(t.path(name), QFileDevice::Permissions(permissions));
    return t.path(name + "/vacancies.sqlite");
}

const UnusableStore kUnusableStores[] = {
    {"ReadOnlyFile",
     [](StoreFaults& test) {
         auto& t = static_cast<UnusableStoreCase&>(test);
         const QString store = MadeFolder(t, "store", 0x7777);
         // A store with a run in it, as an earlier run made it, then made read-only.
         EXPECT_EQ(t.collect({"--period", "all", "--store", store}, false).exitCode, 0);
         QFile::setPermissions(store,
                               QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
         return store;
     },
     true, "файл только для чтения"},
    {"FolderNotWritable", [](StoreFaults& t) { return MadeFolder(t, "store", 0x5555); }, true,
     "нет права записи в папку "},
    {"FolderMissing",
     [](StoreFaults& t) { return static_cast<UnusableStoreCase&>(t).path("missing/v.sqlite"); }, false,
     "нет папки "},
    {"ReadOnlyFileSystem",
     [](StoreFaults& test) {
         auto& t = static_cast<UnusableStoreCase&>(test);
         const QString store = MadeFolder(t, "store", 0x7777);
         const QByteArray folder = QFile::encodeName(t.path("store"));
         if (::mount("tmpfs", folder.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
             return QString();
         t.mounted() = t.path("store");
         return store;
     },
     false, "только для чтения"},
};

TEST_P(UnusableStoreCase, leavesTheStoreOutWithTheRealReasonAndSavesEveryRow) {
    const UnusableStore& c = GetParam();
    const QString store = c.make(*this);
    if (store.isEmpty())
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    const QStringList beside = QDir(QFileInfo(store).path()).entryList(QDir::Files);
    server_->clearRequests();

    const Outcome run = collect({"--period", "all", "--store", store}, c.asNobody);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString said =
        QStringLiteral("База вакансий %1 не открывается (").arg(QDir::toNativeSeparators(store));
    const QStringList lines = run.err.split(u'\n').filter(said);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.reason))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("): сбор идёт без базы"))) << lines[0].toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("другой копией")));
    EXPECT_EQ(ResultIds(run.out.trimmed()), SearchedIds(*server_));
    // No lock, no log files beside it: the folder as it was.
    EXPECT_EQ(QDir(QFileInfo(store).path()).entryList(QDir::Files), beside);
}

INSTANTIATE_TEST_SUITE_P(Places, UnusableStoreCase, testing::ValuesIn(kUnusableStores),
                         [](const auto& info) { return std::string(info.param.name); });

// A page that keeps failing makes the run give up (exit 1); it is left to be
// continued, and continuing it saves what an uninterrupted run would have.
TEST_F(StoreFaults, aRunThatGaveUpIsContinuedWithResume) {
    server_->addFailRule({"&offset=50", 20, board::Fault::Status, 503});
    const Outcome gaveUp = collect({"--period", "all", "--error-pause", "0", "--rounds", "1"}, false);
    ASSERT_EQ(gaveUp.exitCode, 1) << gaveUp.err.toStdString();
    const QStringList expected = SearchedIds(*server_);
    EXPECT_EQ(ResultIds(gaveUp.out.trimmed()), expected.mid(0, 50));

    const Outcome resumed = collect({"--resume"}, false);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("Продолжаем прерванный сбор от ")))
        << resumed.err.toStdString();
    EXPECT_EQ(ResultIds(resumed.out.trimmed()), expected);
    EXPECT_EQ(collect({"--resume"}, false).exitCode, 2);
}

} // namespace
