// trudomir-collect: one run from the command line, with no window shown. It
// hands the job the same kind of controls the window does, hidden, and plays
// the window's part: the resume timer after an error pause and the stop button
// (SIGINT, SIGTERM).
#include "collectoptions.h"
#include "httpclient.h"
#include "jobcontrols.h"
#include "logtime.h"
#include "results.h"
#include "runlog.h"
#include "scraper.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int) {
    stopSignal = 1;
}

// The window's controls as the options set them.
void SetControls(JobControls& c, const CollectOptions& o) {
    (o.company ? c.ModeIDRadioButton : c.ModeKeyRadioButton).setChecked(true);
    c.IDEdit.setText(o.company.value_or(QString()));
    c.KeyEdit.setText(o.keyword);
    (o.filterByCompany ? c.CompanyRadioButton : c.PositionRadioButton).setChecked(true);
    const QList<std::pair<QString, QRadioButton*>> periods = {
        {QStringLiteral("all"), &c.PeriodAllRadioButton},
        {QStringLiteral("day"), &c.PeriodDayRadioButton},
        {QStringLiteral("3days"), &c.Period3DaysRadioButton},
        {QStringLiteral("week"), &c.PeriodWeekRadioButton},
        {QStringLiteral("month"), &c.PeriodMonthRadioButton}};
    for (const auto& [name, button] : periods)
        if (name == o.period)
            button->setChecked(true);
    const QList<std::pair<QString, QRadioButton*>> employers = {
        {QStringLiteral("all"), &c.EmployerAllRadioButton},
        {QStringLiteral("direct"), &c.EmployerDirectRadioButton},
        {QStringLiteral("agency"), &c.EmployerAgencyRadioButton}};
    for (const auto& [name, button] : employers)
        if (name == o.employer)
            button->setChecked(true);
    c.LoadPhonesCheckBox.setChecked(o.cards);
    c.UseProxyCheckBox.setChecked(!o.proxy.isEmpty());
    c.ProxyEdit.setText(o.proxy);
    // A line without "=" is taken whole as the code.
    c.CheckedCatsList = o.roles;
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

void AppendLine(QPlainTextEdit& memo, const QString& text) {
    memo.appendPlainText(LogTimestamp() + text);
}

bool IsHttpUrl(const QString& url) {
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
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
    const CollectParse parse = ParseCollectOptions(arguments);
    const CollectOptions& o = parse.options;
    if (!parse.error.isEmpty())
        return UsageError(parse.error);
    if (o.help) {
        std::fputs(CollectUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("trudomir-collect %s\n", TRUDOMIR_VERSION);
        return 0;
    }
    for (const QString& root : {o.siteRoot, o.apiRoot})
        if (!root.isEmpty() && !IsHttpUrl(root))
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
    BoardConfig board = BoardConfig::load(programDir);
    if (!o.siteRoot.isEmpty())
        board.SiteRoot = o.siteRoot.endsWith(u'/') ? o.siteRoot.chopped(1) : o.siteRoot;
    if (!o.apiRoot.isEmpty())
        board.ApiRoot = o.apiRoot.endsWith(u'/') ? o.apiRoot.chopped(1) : o.apiRoot;
    if (!o.caFile.isEmpty())
        board.CaFile = QDir::current().absoluteFilePath(o.caFile);
    QString outputDir = o.dir.isEmpty() ? programDir : QDir::current().absoluteFilePath(o.dir);
    if (!QDir(outputDir).exists())
        return UsageError(QStringLiteral("folder \"%1\" does not exist").arg(outputDir));

    JobControls controls;
    SetControls(controls, o);
    LogEcho echo(controls.LogsMemo);
    QPointer<TScraper> job = TScraper::Create();
    controls.handOver(*job);
    job->CityID = o.city;
    job->Board = board;
    job->Http.caFile = board.CaFile;
    job->Http.readTimeoutMs = o.readTimeoutMs;
    job->ErrorPauseMs = o.errorPauseMs;
    job->OutputDir = outputDir;
    job->OpenResults = o.open;
    QString resultsPath;
    job->SaveResultsCsv = [&resultsPath](TScraper& j) { resultsPath = SaveResultsCsv(j); };
    job->SaveRunLog = [](TScraper& j) { SaveRunLog(j); };

    // The window's resume timer: the end of an error pause.
    QObject::connect(&controls.ResumeTimer, &QTimer::timeout, [&] {
        controls.ResumeTimer.stop();
        if (job && !job->Finished() && job->Suspended()) {
            job->Resume();
            AppendLine(controls.LogsMemo, QStringLiteral(": Отключаем паузу, продолжаем работу"));
        }
    });

    // The stop button, pressed by a signal.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, [&] {
        if (!stopSignal)
            return;
        stopSignal = 0;
        if (!job || job->Finished())
            return;
        if (job->Suspended())
            job->Resume();
        job->Terminate();
        AppendLine(controls.LogsMemo, QStringLiteral(": Останавливаем работу"));
        controls.ProgressBar.setValue(0);
        controls.StagesProgressBar.setValue(0);
    });
    stopPoll.start(50);

    QObject::connect(job.data(), &TScraper::jobEnded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    job->Resume();
    app.exec();
    // The closing sequence is over; let the thread return before the controls go.
    if (job)
        job->wait();

    if (!resultsPath.isEmpty())
        std::printf("%s\n", QDir::toNativeSeparators(resultsPath).toLocal8Bit().constData());
    return 0;
}
