// trudomir-collect: one run from the command line, with no window shown. It
// hands the job the same kind of controls the window does, hidden, and plays
// the window's part: the resume timer after an error pause and the stop button
// (SIGINT, SIGTERM, SIGHUP).
#include "app/collect/collectoptions.h"
#include "app/collect/collectreport.h"
#include "app/collect/rolecheck.h"
#include "lib/textutil.h"
#include "output/results.h"
#include "output/runlog.h"
#include "scraper/catalogue.h"
#include "scraper/citylookup.h"
#include "scraper/httpclient.h"
#include "scraper/jobcontrols.h"
#include "scraper/jobsettings.h"
#include "scraper/proxy.h"
#include "scraper/scraper.h"
#include "store/keeprun.h"
#include "store/vacancystore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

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

// The window's settings as the options set them.
scraper::JobSettingsValues SettingsOf(const collect::CollectOptions& o) {
    scraper::JobSettingsValues v;
    v.modeId = o.company.has_value();
    v.modeKey = !v.modeId;
    v.idEditText = o.company.value_or(QString());
    v.keyEditText = o.keyword;
    v.company = o.filterByCompany;
    v.position = !v.company;
    scraper::SetPeriod(v, o.period);
    scraper::SetEmployer(v, o.employer);
    v.loadPhones = o.cards;
    v.useProxy = !o.proxy.isEmpty();
    v.proxyText = o.proxy;
    v.connections = o.connections;
    v.onlyNew = o.newOnly;
    return v;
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

// stderr during a run: every line added to the log pane as it comes, or
// with --quiet only the error lines, above a progress line that a terminal
// shows rewritten in place.
class Console {
public:
    Console(QPlainTextEdit& memo, bool quiet, bool terminal)
        : memo_(memo), quiet_(quiet), progressShown_(quiet && terminal) {
        QObject::connect(&memo, &QPlainTextEdit::textChanged, [this] { echo(); });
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
    void echo() {
        const QTextDocument* doc = memo_.document();
        if (doc->isEmpty()) {
            printed_ = 0;
            return;
        }
        for (int i = printed_; i < doc->blockCount(); ++i) {
            const QString line = doc->findBlockByNumber(i).text();
            if (!quiet_ || collect::IsErrorLogLine(line)) {
                erase();
                PrintLine(stderr, line);
                if (quiet_)
                    shownErrors_.append(line);
                draw();
            }
        }
        printed_ = doc->blockCount();
    }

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

    QPlainTextEdit& memo_;
    const bool quiet_;
    const bool progressShown_;
    int printed_ = 0;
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
    settings.useProxy = !o.proxy.isEmpty();
    settings.proxyText = o.proxy;
    return settings;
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
    if (!o.proxy.isEmpty() && !scraper::ParseProxy(true, o.proxy).valid)
        return UsageError(scraper::ProxyRefusal(o.proxy));
    for (const QString& root : {o.siteRoot, o.apiRoot})
        if (!root.isEmpty() && !scraper::BoardRoot(root))
            return UsageError(QStringLiteral("\"%1\" — не адрес http:// или https://").arg(root));

    // No window is shown: without --open and a desktop to open the file on,
    // the run needs no display at all, nor fonts (the hidden log pane is only
    // read back): the minimal platform spares loading and scanning them.
    const bool desktop = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !(o.open && desktop))
        qputenv("QT_QPA_PLATFORM", "minimal");
    qtMessageHandler = qInstallMessageHandler(WithoutRuntimeDirNote);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trudomir-collect"));

    const QString programDir = QCoreApplication::applicationDirPath();
    if (o.listRoles)
        return ListRoles(programDir, *o.listRoles);
    if (const int refused = CheckRoles(programDir, o.roles); refused != 0)
        return refused;
    scraper::BoardConfig board = scraper::BoardConfig::load(programDir);
    if (!o.siteRoot.isEmpty())
        board.SiteRoot = *scraper::BoardRoot(o.siteRoot);
    if (!o.apiRoot.isEmpty())
        board.ApiRoot = *scraper::BoardRoot(o.apiRoot);
    if (!o.caFile.isEmpty())
        board.CaFile = QDir::current().absoluteFilePath(o.caFile);
    QString outputDir = o.dir.isEmpty() ? programDir : QDir::current().absoluteFilePath(o.dir);
    if (!QDir(outputDir).exists())
        return UsageError(QStringLiteral("папки \"%1\" нет").arg(outputDir));

    // Before the store: a name that finds no one place leaves no run behind.
    CityResolved city;
    city.id = o.city;
    if (!o.city.isEmpty() && !collect::AllDigits(o.city)) {
        city = ResolveCity(o.city, board, o);
        if (city.exitCode != 0)
            return city.exitCode;
    } else if (!o.city.isEmpty()) {
        // A code the board does not know would collect nothing and pass for an empty search. When
        // the board does not answer, the run finds out for itself, with its own attempts.
        city.requests = 1;
        if (scraper::TCityLookup(LookupSettings(board, o)).knowsCode(o.city) == false)
            return UsageError(QStringLiteral("города или региона с кодом %1 на сайте нет").arg(o.city));
    }

    // The store: the runner's output folder holds it unless told otherwise.
    std::shared_ptr<store::TVacancyStore> vacancyStore;
    if (!o.noStore) {
        const QString path = o.store.isEmpty() ? QDir(outputDir).filePath(store::kStoreFileName)
                                               : QDir::current().absoluteFilePath(o.store);
        store::OpenedStore opened = store::OpenStore(path);
        if (!opened.message.isEmpty())
            Say(opened.message);
        vacancyStore = std::move(opened.store);
    }
    const std::optional<store::UnfinishedRun> unfinished =
        vacancyStore ? vacancyStore->latestUnfinished() : std::nullopt;
    if (o.resume && !unfinished)
        return UsageError(vacancyStore ? QStringLiteral("В базе нет прерванного сбора")
                                       : QStringLiteral("для --resume нужна база"));
    // Resumed from the user's own address, a run begun through a proxy would
    // show the board who has been collecting.
    if (o.resume && unfinished->usedProxy && o.proxy.isEmpty())
        return UsageError(store::kResumeNeedsProxyMessage);
    if (!o.resume && unfinished && !o.quiet)
        Say(QStringLiteral("В базе есть прерванный сбор (%1 вакансий%2): продолжить — --resume")
                .arg(unfinished->vacancies)
                .arg(store::UnfinishedNote(*unfinished)));

    // What to collect: the options, or the unfinished run's own settings with
    // the network ones given now.
    scraper::JobSettingsValues values = SettingsOf(o);
    // A line without "=" is taken whole as the code.
    for (const QString& role : o.roles)
        values.checkedCats.append(lib::TrimBlanks(role));
    values.cityId = city.id;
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
    Console console(*controls.LogsMemo, o.quiet, StderrIsTerminal());
    QPointer<TScraper> job = TScraper::Create();
    controls.handOver(*job, values.cityId);
    const QString logFile = output::KeepRunLog(*job, outputDir, o.resume ? unfinished->logFile : QString());
    if (vacancyStore && o.resume) {
        vacancyStore->setLogFile(unfinished->id, logFile);
        store::ContinueRunIn(*job, vacancyStore, *unfinished);
        job->OpeningNote = store::ResumeNote(*unfinished);
    } else if (vacancyStore) {
        store::KeepRunIn(*job, vacancyStore,
                         vacancyStore->beginRun(values, QDateTime::currentDateTime(), logFile));
    }
    if (!city.note.isEmpty())
        job->OpeningNote = city.note;
    job->Board = board;
    job->Http.caFile = board.CaFile;
    job->Http.readTimeoutMs = o.readTimeoutMs;
    job->ErrorPauseMs = o.errorPauseMs;
    job->MaxRounds = o.rounds;
    job->OutputDir = outputDir;
    job->OpenResults = o.open;
    job->SaveXlsx = o.xlsx;
    QString resultsPath;
    QString xlsxPath;
    bool rowsLost = false;
    job->SaveResultsCsv = [&](TScraper& j) {
        resultsPath = SaveResultsCsv(j);
        rowsLost = resultsPath.isEmpty();
    };
    job->SaveResultsXlsx = [&](TScraper& j) { xlsxPath = SaveResultsXlsx(j); };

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
        controls.stop();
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
        job.data(), &TScraper::jobEnded, &app,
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
    app.exec();
    progressTimer.stop();
    // The closing sequence is over; let the thread return before the controls go.
    if (job)
        job->wait();

    collect::RunSummary summary;
    summary.counts = counts;
    summary.counts.requests += city.requests;
    summary.elapsedMs = wallTime.elapsed();
    summary.onlyNew = values.onlyNew;
    summary.earlierRows = o.resume ? unfinished->vacancies : 0;
    summary.resultsPath = resultsPath;
    summary.xlsxPath = xlsxPath;
    summary.rowsLost = rowsLost;
    console.endProgress();
    // Why the run was ended at once, also when a quiet run left that log line out.
    if (outcome.halted && !outcome.halt.isEmpty() && !console.showed(outcome.halt))
        Say(outcome.halt);
    PrintLine(stderr, collect::SummaryLine(summary));
    if (!resultsPath.isEmpty())
        PrintLine(stdout, QDir::toNativeSeparators(resultsPath));
    return collect::RunExitCode(outcome, rowsLost);
}
