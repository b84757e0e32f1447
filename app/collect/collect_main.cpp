// trudomir-collect: one run from the command line, with no window shown. It
// hands the job the same kind of controls the window does, hidden, and plays
// the window's part: the resume timer after an error pause and the stop button
// (SIGINT, SIGTERM).
#include "app/collect/collectoptions.h"
#include "output/results.h"
#include "output/runlog.h"
#include "scraper/httpclient.h"
#include "scraper/jobcontrols.h"
#include "scraper/jobsettings.h"
#include "scraper/proxy.h"
#include "scraper/scraper.h"
#include "store/keeprun.h"
#include "store/vacancystore.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int) {
    stopSignal = 1;
}

// The window's settings as the options set them.
scraper::JobSettingsValues SettingsOf(const collect::CollectOptions& o) {
    scraper::JobSettingsValues v;
    v.modeId = o.company.has_value();
    v.modeKey = !v.modeId;
    v.idEditText = o.company.value_or(QString());
    v.keyEditText = o.keyword;
    v.company = o.filterByCompany;
    v.position = !v.company;
    v.periodAll = o.period == u"all";
    v.periodDay = o.period == u"day";
    v.period3Days = o.period == u"3days";
    v.periodWeek = o.period == u"week";
    v.periodMonth = o.period == u"month";
    v.employerAll = o.employer == u"all";
    v.employerDirect = o.employer == u"direct";
    v.employerAgency = o.employer == u"agency";
    v.loadPhones = o.cards;
    v.useProxy = !o.proxy.isEmpty();
    v.proxyText = o.proxy;
    v.connections = o.connections;
    v.onlyNew = o.newOnly;
    return v;
}

// Prints every line added to the log pane to stderr as it comes.
class LogEcho {
public:
    explicit LogEcho(QPlainTextEdit& memo) : memo_(memo) {
        QObject::connect(&memo, &QPlainTextEdit::textChanged, [this] { echo(); });
    }

private:
    void echo() {
        const QTextDocument* doc = memo_.document();
        if (doc->isEmpty()) {
            printed_ = 0;
            return;
        }
        for (int i = printed_; i < doc->blockCount(); ++i)
            std::fprintf(stderr, "%s\n", doc->findBlockByNumber(i).text().toLocal8Bit().constData());
        std::fflush(stderr);
        printed_ = doc->blockCount();
    }

    QPlainTextEdit& memo_;
    int printed_ = 0;
};

// What a scheduler learns of the run: the worst that happened.
int RunExitCode(const scraper::RunOutcome& outcome, bool rowsLost) {
    if (rowsLost)
        return 3;
    if (outcome.refused || outcome.gaveUp)
        return 1;
    if (outcome.stopped)
        return 4;
    return 0;
}

int UsageError(const QString& message) {
    std::fprintf(stderr, "trudomir-collect: %s\nTry 'trudomir-collect --help'.\n",
                 message.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const collect::CollectParse parse = collect::ParseCollectOptions(arguments);
    const collect::CollectOptions& o = parse.options;
    if (!parse.error.isEmpty())
        return UsageError(parse.error);
    if (o.help) {
        std::fputs(collect::CollectUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("trudomir-collect %s\n", TRUDOMIR_VERSION);
        return 0;
    }
    // Asked for, a proxy is used or the run does not start; its password is never shown.
    if (!o.proxy.isEmpty() && !scraper::ParseProxy(true, o.proxy).valid)
        return UsageError(scraper::ProxyRefusal(o.proxy));
    for (const QString& root : {o.siteRoot, o.apiRoot})
        if (!root.isEmpty() && !scraper::BoardRoot(root))
            return UsageError(QStringLiteral("\"%1\" is not an http:// or https:// address").arg(root));

    // No window is shown: without --open and a desktop to open the file on,
    // the run needs no display at all, nor fonts (the hidden log pane is only
    // read back): the minimal platform spares loading and scanning them.
    const bool desktop = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !(o.open && desktop))
        qputenv("QT_QPA_PLATFORM", "minimal");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trudomir-collect"));

    const QString programDir = QCoreApplication::applicationDirPath();
    scraper::BoardConfig board = scraper::BoardConfig::load(programDir);
    if (!o.siteRoot.isEmpty())
        board.SiteRoot = *scraper::BoardRoot(o.siteRoot);
    if (!o.apiRoot.isEmpty())
        board.ApiRoot = *scraper::BoardRoot(o.apiRoot);
    if (!o.caFile.isEmpty())
        board.CaFile = QDir::current().absoluteFilePath(o.caFile);
    QString outputDir = o.dir.isEmpty() ? programDir : QDir::current().absoluteFilePath(o.dir);
    if (!QDir(outputDir).exists())
        return UsageError(QStringLiteral("folder \"%1\" does not exist").arg(outputDir));

    // The store: the runner's output folder holds it unless told otherwise.
    std::shared_ptr<store::TVacancyStore> vacancyStore;
    if (!o.noStore) {
        const QString path = o.store.isEmpty() ? QDir(outputDir).filePath(store::kStoreFileName)
                                               : QDir::current().absoluteFilePath(o.store);
        store::OpenedStore opened = store::OpenStore(path);
        if (!opened.message.isEmpty())
            std::fprintf(stderr, "trudomir-collect: %s\n", opened.message.toLocal8Bit().constData());
        vacancyStore = std::move(opened.store);
    }
    const std::optional<store::UnfinishedRun> unfinished =
        vacancyStore ? vacancyStore->latestUnfinished() : std::nullopt;
    if (o.resume && !unfinished)
        return UsageError(vacancyStore ? QStringLiteral("В базе нет прерванного сбора")
                                       : QStringLiteral("--resume needs the store"));
    if (!o.resume && unfinished)
        std::fprintf(stderr, "trudomir-collect: %s\n",
                     QStringLiteral("В базе есть прерванный сбор (%1 вакансий): продолжить — --resume")
                         .arg(unfinished->vacancies)
                         .toLocal8Bit()
                         .constData());

    // What to collect: the options, or the unfinished run's own settings with
    // the network ones given now.
    scraper::JobSettingsValues values = SettingsOf(o);
    // A line without "=" is taken whole as the code.
    values.checkedCats = o.roles;
    values.cityId = o.city;
    if (o.resume) {
        const scraper::JobSettingsValues now = values;
        values = unfinished->settings;
        values.useProxy = now.useProxy;
        values.proxyText = now.proxyText;
        values.connections = now.connections;
    }
    scraper::JobControls controls;
    scraper::ApplySettings(controls, values);
    controls.CheckedCatsList = values.checkedCats;
    LogEcho echo(*controls.LogsMemo);
    QPointer<TScraper> job = TScraper::Create();
    controls.handOver(*job, values.cityId);
    if (vacancyStore && o.resume) {
        store::ContinueRunIn(*job, vacancyStore, *unfinished);
        job->OpeningNote = store::ResumeNote(*unfinished);
    } else if (vacancyStore) {
        store::KeepRunIn(*job, vacancyStore, vacancyStore->beginRun(values, QDateTime::currentDateTime()));
    }
    job->Board = board;
    job->Http.caFile = board.CaFile;
    job->Http.readTimeoutMs = o.readTimeoutMs;
    job->ErrorPauseMs = o.errorPauseMs;
    job->MaxRounds = o.rounds;
    job->OutputDir = outputDir;
    job->OpenResults = o.open;
    QString resultsPath;
    bool rowsLost = false;
    job->SaveResultsCsv = [&](TScraper& j) {
        resultsPath = SaveResultsCsv(j);
        rowsLost = resultsPath.isEmpty();
    };
    job->SaveRunLog = [](TScraper& j) { SaveRunLog(j); };

    // The stop button, pressed by a signal.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, [&] {
        if (!stopSignal)
            return;
        stopSignal = 0;
        controls.stop();
    });
    stopPoll.start(50);

    // Queued behind the closing sequence's own calls, ahead of the job's release.
    scraper::RunOutcome outcome;
    QObject::connect(
        job.data(), &TScraper::jobEnded, &app,
        [&] {
            if (job)
                outcome = job->Outcome();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    job->Resume();
    app.exec();
    // The closing sequence is over; let the thread return before the controls go.
    if (job)
        job->wait();

    if (!resultsPath.isEmpty())
        std::printf("%s\n", QDir::toNativeSeparators(resultsPath).toLocal8Bit().constData());
    return RunExitCode(outcome, rowsLost);
}
