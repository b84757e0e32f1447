// trudomir-collect: one run from the command line, with no window. It starts
// the run as the window does and plays the window's part: the resume timer
// after an error pause and the stop button (SIGINT, SIGTERM, SIGHUP).
#include "app/collect/collectoptions.h"
#include "app/collect/collectreport.h"
#include "app/collect/rolecheck.h"
#include "app/run/runstart.h"
#include "lib/counted.h"
#include "lib/systemerror.h"
#include "lib/textutil.h"
#include "output/outputpaths.h"
#include "scraper/catalogue.h"
#include "scraper/citylookup.h"
#include "scraper/httpclient.h"
#include "scraper/proxy.h"
#include "scraper/scraper.h"
#include "store/keeprun.h"
#include "store/vacancystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int) {
    stopSignal = 1;
}

QtMessageHandler qtMessageHandler = nullptr;

// Under cron there is no XDG_RUNTIME_DIR: Qt makes a folder of its own and
// says so at every start, which a scheduler mails as if the run had failed.
// That one note is dropped; every other message goes on as before.
void WithoutRuntimeDirNote(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (qtMessageHandler)
        qtMessageHandler(type, context, message);
}

bool StderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void PrintLine(std::FILE* stream, const QString& line) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

// A message of the runner itself, not of the run's log.
void Say(const QString& message) {
    PrintLine(stderr, QStringLiteral("trudomir-collect: ") + message);
}

int UsageError(const QString& message) {
    Say(message);
    PrintLine(stderr, QStringLiteral("Справка: trudomir-collect --help"));
    return 2;
}

// stderr during a run: every line of the run's log as it comes, or with
// --quiet only the error lines, above a progress line that a terminal shows
// rewritten in place.
class Console {
public:
    Console(bool quiet, bool terminal) : quiet_(quiet), progressShown_(quiet && terminal) {}

    // A line of the run's log, as the log file has it.
    void echo(const QString& line) {
        if (quiet_ && !collect::IsErrorLogLine(line))
            return;
        erase();
        PrintLine(stderr, line);
        if (quiet_)
            shownErrors_.append(line);
        draw();
    }

    bool showsProgress() const { return progressShown_; }

    void showProgress(const QString& line) {
        if (!progressShown_)
            return;
        progress_ = line;
        draw();
    }

    // Whether a log line holding text was printed: every one was unless quiet.
    bool showed(const QString& text) const {
        return !quiet_ || std::any_of(shownErrors_.begin(), shownErrors_.end(),
                                      [&](const QString& line) { return line.contains(text); });
    }

    // Leaves the line the progress took empty for what comes after the run.
    void endProgress() {
        erase();
        progress_.clear();
    }

private:
    // "\r" and blanks over the last progress line: a shorter one leaves no tail.
    void draw() {
        if (progress_.isEmpty())
            return;
        const qsizetype tail = std::max<qsizetype>(drawnWidth_ - progress_.size(), 0);
        std::fprintf(stderr, "\r%s%s", progress_.toLocal8Bit().constData(),
                     QByteArray(tail, ' ').constData());
        std::fflush(stderr);
        drawnWidth_ = progress_.size();
    }

    void erase() {
        if (drawnWidth_ == 0)
            return;
        std::fprintf(stderr, "\r%s\r", QByteArray(drawnWidth_, ' ').constData());
        std::fflush(stderr);
        drawnWidth_ = 0;
    }

    const bool quiet_;
    const bool progressShown_;
    QString progress_;
    QStringList shownErrors_;
    qsizetype drawnWidth_ = 0;
};

// The catalogue next to the program; none, with why said, when it cannot be read.
std::optional<QList<scraper::CatalogueCategory>> ReadCatalogue(const QString& programDir) {
    try {
        return scraper::ReadCatalogueFile(QDir(programDir).filePath(scraper::kCatalogueFileName));
    } catch (const lib::Failure& failure) {
        Say(failure.text());
        return std::nullopt;
    }
}

// The catalogue next to the program on stdout, or why it cannot be.
int ListRoles(const QString& programDir, const QString& filter) {
    const std::optional<QList<scraper::CatalogueCategory>> catalogue = ReadCatalogue(programDir);
    if (!catalogue)
        return 1;
    const QStringList lines = collect::CatalogueLines(*catalogue, filter);
    // Nothing found is a failure a script can tell from a listing.
    if (lines.isEmpty()) {
        Say(lib::SearchKey(filter).isEmpty()
                ? QStringLiteral("в каталоге рубрик ничего нет")
                : QStringLiteral("в каталоге нет рубрик и специализаций с \"%1\" в названии").arg(filter));
        return 1;
    }
    for (const QString& line : lines)
        PrintLine(stdout, line);
    return 0;
}

// 0 when every --role is a code of the catalogue next to the program; 1 when
// the catalogue cannot be read, 2 (with the nearest entry named) when a code is not in it.
int CheckRoles(const QString& programDir, const QStringList& roles) {
    if (roles.isEmpty())
        return 0;
    const std::optional<QList<scraper::CatalogueCategory>> catalogue = ReadCatalogue(programDir);
    if (!catalogue)
        return 1;
    const QString unknown = collect::UnknownRoleMessage(*catalogue, roles);
    return unknown.isEmpty() ? 0 : UsageError(unknown);
}

struct CityResolved {
    int exitCode = 0; // not 0: no run
    QString id;
    QString note;     // the line the run's log begins with
    int requests = 0; // the lookup's
};

// A place typed by name, found through the board's lookup as the window finds it.
scraper::CityLookupSettings LookupSettings(const scraper::BoardConfig& board,
                                           const collect::CollectOptions& o) {
    scraper::CityLookupSettings settings;
    settings.board = board;
    settings.http.caFile = board.CaFile;
    settings.http.readTimeoutMs = o.readTimeoutMs;
    settings.useProxy = o.settings.useProxy;
    settings.proxyText = o.settings.proxy;
    return settings;
}

// The first output given that would overwrite a file of the run or of the
// program, said in Russian; empty when none would.
QString OutputRefusal(const collect::CollectOptions& o, const QString& outputDir, const QString& storePath) {
    output::RunOutputs outputs;
    outputs.folder = output::ResolvePath(outputDir).path;
    // The folder's store is a later run's even when this one goes without.
    for (const QString& store : {QDir(outputDir).filePath(store::kStoreFileName), storePath})
        for (const QLatin1StringView suffix : {QLatin1StringView(), QLatin1StringView("-wal"),
                                               QLatin1StringView("-shm"), QLatin1StringView(".lock")})
            if (!store.isEmpty())
                outputs.store.append(output::ResolvePath(store + suffix).path);
    outputs.program = output::ResolvePath(QCoreApplication::applicationFilePath()).path;
    for (const auto& [flag, path] : collect::OutputsGiven(o)) {
        const output::ResolvedPath resolved = output::ResolvePath(path);
        if (const output::OutputCheck check = output::CheckOutputPath(resolved, outputs);
            check.clash != output::OutputClash::None)
            return output::OutputClashMessage(flag, path, check);
        outputs.outputs.append({flag, resolved.path});
    }
    return {};
}

CityResolved ResolveCity(const QString& name, const scraper::BoardConfig& board,
                         const collect::CollectOptions& o) {
    const QString text = lib::TrimBlanks(name);
    const scraper::CityLookupResult found = scraper::TCityLookup(LookupSettings(board, o)).find(text);
    CityResolved resolved;
    resolved.requests = found.requests;
    if (found.places.isEmpty() && !found.failure.isEmpty()) {
        Say(QStringLiteral("сайт не ответил на поиск города или региона \"%1\": %2")
                .arg(text, found.failure));
        resolved.exitCode = 1;
        return resolved;
    }
    const scraper::CityChoice choice = scraper::ChooseCity(text, found.places);
    switch (choice.kind) {
    case scraper::CityChoice::Kind::Chosen:
        resolved.id = choice.place.id;
        resolved.note =
            QStringLiteral("Город/регион \"%1\": %2, код %3").arg(text, choice.place.name, choice.place.id);
        return resolved;
    case scraper::CityChoice::Kind::Several: {
        Say(QStringLiteral("под \"%1\" подходит несколько мест — укажите одно полным названием или кодом:")
                .arg(text));
        qsizetype width = 0;
        for (const scraper::CityItem& place : choice.candidates)
            width = std::max(width, place.id.size());
        for (const scraper::CityItem& place : choice.candidates)
            PrintLine(stderr, QStringLiteral("  ") + place.id.leftJustified(width + 2) + place.name);
        break;
    }
    case scraper::CityChoice::Kind::None:
        Say(QStringLiteral("город или регион \"%1\" не найден").arg(text));
        break;
    }
    resolved.exitCode = 2;
    return resolved;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer wallTime;
    wallTime.start();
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
    if (const scraper::ProxyList proxies = scraper::ParseProxyList(o.settings.useProxy, o.settings.proxy);
        !proxies.valid())
        return UsageError(proxies.refusal);
    for (const QString& root : {o.siteRoot, o.apiRoot})
        if (!root.isEmpty() && !scraper::BoardRoot(root))
            return UsageError(QStringLiteral("\"%1\" — не адрес http:// или https://").arg(root));

    // No window: the run needs no display, nor a platform plugin, unless the
    // results are to be opened on a desktop, which the desktop's services do.
    const bool desktop = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    qtMessageHandler = qInstallMessageHandler(WithoutRuntimeDirNote);
    const std::unique_ptr<QCoreApplication> app = o.open && desktop
                                                      ? std::make_unique<QGuiApplication>(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trudomir-collect"));

    const QString programDir = QCoreApplication::applicationDirPath();
    if (o.listRoles)
        return ListRoles(programDir, *o.listRoles);
    if (const int refused = CheckRoles(programDir, o.settings.categories); refused != 0)
        return refused;
    scraper::BoardConfig board = scraper::BoardConfig::load(programDir);
    // Roots typed on the command line are no forgotten board.ini to point out.
    if (!o.siteRoot.isEmpty() || !o.apiRoot.isEmpty())
        board.RootsFromIni = false;
    if (!o.siteRoot.isEmpty())
        board.SiteRoot = *scraper::BoardRoot(o.siteRoot);
    if (!o.apiRoot.isEmpty())
        board.ApiRoot = *scraper::BoardRoot(o.apiRoot);
    if (!o.caFile.isEmpty())
        board.CaFile = QDir::current().absoluteFilePath(o.caFile);
    const QString outputDir = o.dir.isEmpty() ? programDir : QDir::current().absoluteFilePath(o.dir);
    const QString storePath = o.store.isEmpty() ? QDir(outputDir).filePath(store::kStoreFileName)
                                                : QDir::current().absoluteFilePath(o.store);
    if (const QString refusal = OutputRefusal(o, outputDir, o.noStore ? QString() : storePath);
        !refusal.isEmpty())
        return UsageError(refusal);
    // A folder named for the results is made, as the user expects of "--dir ~/vacancies".
    if (std::error_code error;
        !std::filesystem::create_directories(QFile::encodeName(outputDir).toStdString(), error) && error)
        return UsageError(QStringLiteral("не удалось создать папку \"%1\": %2")
                              .arg(outputDir, lib::ErrnoText(error.value())));

    // Before the store: a name that finds no one place leaves no run behind.
    const QString& cityText = o.settings.cityId;
    CityResolved city;
    city.id = cityText;
    if (!cityText.isEmpty() && !lib::AllDigits(cityText)) {
        city = ResolveCity(cityText, board, o);
        if (city.exitCode != 0)
            return city.exitCode;
    } else if (!cityText.isEmpty()) {
        // A code the board does not know would collect nothing and pass for an empty search. When
        // the board does not answer, the run finds out for itself, with its own attempts.
        city.requests = 1;
        if (scraper::TCityLookup(LookupSettings(board, o)).knowsCode(cityText) == false)
            return UsageError(QStringLiteral("города или региона с кодом %1 на сайте нет").arg(cityText));
    }

    // The store: the runner's output folder holds it unless told otherwise.
    std::shared_ptr<store::TVacancyStore> vacancyStore;
    if (!o.noStore) {
        store::OpenedStore opened = store::OpenStore(storePath);
        if (!opened.message.isEmpty())
            Say(opened.message);
        vacancyStore = std::move(opened.store);
    }
    // --resume goes on with the latest run stopped, else the latest cut short.
    std::optional<store::UnfinishedRun> unfinished =
        vacancyStore ? vacancyStore->latestUnfinished() : std::nullopt;
    if (o.resume && vacancyStore)
        if (std::optional<store::UnfinishedRun> stopped = vacancyStore->latestStopped())
            unfinished = std::move(stopped);
    if (o.resume && !unfinished)
        return UsageError(vacancyStore ? QStringLiteral("В базе нет прерванного сбора")
                                       : QStringLiteral("для --resume нужна база"));
    // Resumed from the user's own address, a run begun through a proxy would
    // show the board who has been collecting.
    if (o.resume && unfinished->usedProxy && o.settings.proxy.isEmpty())
        return UsageError(store::kResumeNeedsProxyMessage);
    if (!o.resume && unfinished && !o.quiet)
        Say(QStringLiteral("В базе есть прерванный сбор (%1%2): продолжить — --resume")
                .arg(lib::VacanciesText(unfinished->vacancies), store::UnfinishedNote(*unfinished)));

    runstart::RunRequest request;
    request.settings = o.settings;
    request.settings.cityId = city.id;
    if (o.resume) {
        request.settings = runstart::ResumedRunSettings(*unfinished, request.settings, o.given);
        request.continued = unfinished;
    }
    request.board = board;
    request.http.caFile = board.CaFile;
    request.http.readTimeoutMs = o.readTimeoutMs;
    request.errorPauseMs = o.errorPauseMs;
    request.proxyWaitMs = o.proxyWaitMs;
    request.maxRounds = o.rounds;
    request.folder = outputDir;
    request.open = o.open;
    request.xlsx->store(o.xlsx);
    if (!o.employers.isEmpty())
        request.employersFile = QDir::current().absoluteFilePath(o.employers);
    request.store = vacancyStore;
    request.openingNote = city.note;
    request.catalogue = runstart::SplitCatalogue(programDir);
    const bool onlyNew = request.settings.onlyNew;
    const runstart::StartedRun started = runstart::PrepareRun(std::move(request));
    const QPointer<TScraper> job = started.job;
    Console console(o.quiet, StderrIsTerminal());
    QObject::connect(job.data(), &TScraper::logLine, job.data(),
                     [&console](const QString& line) { console.echo(line); });
    scraper::ResumeAfterErrorPauses(*job);

    // The stop button, pressed by a signal; a closed terminal or a logout
    // (SIGHUP) too, so what was collected is saved rather than lost.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#ifdef SIGHUP
    std::signal(SIGHUP, OnStopSignal);
#endif
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, [&] {
        if (!stopSignal)
            return;
        stopSignal = 0;
        if (job)
            job->StopRun();
    });
    stopPoll.start(50);

    // With --quiet on a terminal: the progress at the pace since the start.
    QElapsedTimer runTime;
    QTimer progressTimer;
    const auto showProgress = [&] {
        if (job)
            console.showProgress(collect::ProgressLine(job->Counts(), runTime.elapsed()));
    };
    QObject::connect(&progressTimer, &QTimer::timeout, showProgress);

    scraper::RunOutcome outcome;
    scraper::RunCounts counts;
    // Queued behind the closing sequence's own calls, ahead of the job's release.
    QObject::connect(
        job.data(), &TScraper::jobEnded, app.get(),
        [&] {
            if (job) {
                outcome = job->Outcome();
                counts = job->Counts();
            }
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    runTime.start();
    job->Resume();
    if (console.showsProgress()) {
        showProgress();
        progressTimer.start(500);
    }
    QCoreApplication::exec();
    progressTimer.stop();
    // The closing sequence is over; let the thread return.
    if (job)
        job->wait();

    const runstart::RunFiles& files = *started.files;
    collect::RunSummary summary;
    summary.counts = counts;
    summary.counts.requests += city.requests;
    summary.elapsedMs = wallTime.elapsed();
    summary.onlyNew = onlyNew;
    summary.earlierRows = o.resume ? unfinished->vacancies : 0;
    summary.resultsPath = files.results;
    summary.xlsxPath = files.workbook;
    summary.rowsLost = files.rowsLost;
    // The employers' table asked for and not written is an error of the run's.
    if (files.employersFailed)
        ++summary.counts.errors;
    console.endProgress();
    // Why the run was ended at once, also when a quiet run left that log line out.
    if (outcome.end == scraper::RunEnd::Halted && !outcome.halt.isEmpty() && !console.showed(outcome.halt))
        Say(outcome.halt);
    PrintLine(stderr, collect::SummaryLine(summary));
    if (!files.results.isEmpty())
        PrintLine(stdout, QDir::toNativeSeparators(files.results));
    return collect::RunExitCode(outcome, files.rowsLost, files.employersFailed);
}
