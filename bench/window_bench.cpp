// The window during a card run on the local board (started in-process), with
// eight requests in flight: how late its event loop gets, seen by a 5 ms
// timer that measures its own lateness, and how long the stop button takes to
// end the run. Two runs: one stopped after STOP_AFTER_MS (default 1000) on a
// board of 12,000 vacancies answering after 40 ms, so that requests are in
// flight when the stop comes, and one of 2,000 vacancies without latency left
// to end by itself, export included.
#include "app/mainform.h"
#include "app/messagebox.h"
#include "scraper/scraper.h"
#include "tools/board/board.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

using namespace scraper;
using namespace app;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 5;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A precise timer's ticks; each tick notes how much later than kTickMs after
// the last one it came, and when the worst one came.
class LatenessProbe {
public:
    struct Worst {
        double ms = 0;
        Clock::time_point at;
    };

    LatenessProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (const double late = msBetween(last_, now) - kTickMs; late > worst_.ms)
                worst_ = {late, now};
            last_ = now;
        });
    }
    void start() {
        worst_ = {};
        last_ = Clock::now();
        timer_.start();
    }
    // The worst lateness since the last start() or take(), then begins anew.
    Worst take() { return std::exchange(worst_, {}); }

private:
    QTimer timer_;
    Clock::time_point last_;
    Worst worst_;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

struct RunFigures {
    LatenessProbe::Worst running; // from START to stop (or to the end of a run not stopped)
    LatenessProbe::Worst closing; // from stop to the end of the closing sequence
    Clock::time_point started, ended;
    std::optional<double> stopMs;
    double runMs = 0;
    qsizetype vacancies = 0;
};

constexpr int kConnections = 8;

// One card run in a window over a board of `vacancies`; stopped after stopAfterMs unless 0.
RunFigures cardRun(int vacancies, int stopAfterMs, int latencyMs) {
    board::Options options;
    options.data.vacancies = vacancies;
    options.behavior.latencyMs = latencyMs;
    options.recordRequests = false;
    board::Server server(options);
    server.start();

    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    writeFile(folder + "cats.html", QByteArray::fromStdString(board::embeddedCatalogueJson()));
    writeFile(folder + "board.ini", QStringLiteral("[board]\nSiteRoot=%1\nApiRoot=%1\n")
                                        .arg(QString::fromStdString(server.baseUrl()))
                                        .toUtf8());

    TMainForm form(folder);
    form.OpenResults = false;
    form.show();
    form.PeriodAllRadioButton->setChecked(true);
    form.LoadPhonesCheckBox->setChecked(true);

    RunFigures figures;
    LatenessProbe probe;
    std::atomic<Clock::time_point> ended{};
    QEventLoop loop;
    const auto started = Clock::now();
    Clock::time_point stopped{};
    probe.start();
    form.StartButton->click();
    const QPointer<TScraper> job = form.CurrentScraper;
    if (!job)
        throw std::runtime_error("START began no run");
    // On the worker, as the closing sequence ends: its rows are still there.
    TScraper* const worker = job;
    QObject::connect(
        job, &TScraper::jobEnded, job,
        [&, worker] {
            ended = Clock::now();
            figures.vacancies = worker->Data_VacID.size();
        },
        Qt::DirectConnection);
    QObject::connect(job, &TScraper::jobEnded, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (stopAfterMs > 0) {
        QTimer::singleShot(stopAfterMs, &form, [&] {
            figures.running = probe.take();
            stopped = Clock::now();
            form.StopButton->click();
        });
    }
    loop.exec();
    figures.started = started;
    figures.ended = ended.load();
    figures.runMs = msBetween(started, figures.ended);
    if (stopped != Clock::time_point{}) {
        figures.stopMs = msBetween(stopped, figures.ended);
        figures.closing = probe.take();
    } else {
        figures.running = probe.take();
    }
    if (job)
        job->wait();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppMessageBox::setRecording(true);
    const int stopAfterMs =
        qEnvironmentVariableIsSet("STOP_AFTER_MS") ? qEnvironmentVariableIntValue("STOP_AFTER_MS") : 1000;

    const RunFigures stopped = cardRun(12000, stopAfterMs, 40);
    const RunFigures whole = cardRun(2000, 0, 0);

    std::printf("Window during card runs on an in-process board, %d requests in flight (offscreen platform, "
                "%d ms probe)\n",
                kConnections, kTickMs);
    if (stopped.stopMs) {
        std::printf("  run of 12,000 (40 ms per answer) stopped after %d ms, %lld vacancies collected:\n",
                    stopAfterMs, static_cast<long long>(stopped.vacancies));
        std::printf("    event loop, largest lateness while the run goes: %.1f ms (goal <= 50)\n",
                    stopped.running.ms);
        std::printf("    event loop, largest lateness from stop to the end (export, log file): %.1f ms\n",
                    stopped.closing.ms);
        std::printf("    stop: the closing sequence ended %.1f ms after the click (goal <= 200)\n",
                    *stopped.stopMs);
    } else {
        std::printf(
            "  run of 12,000 ended by itself in %.0f ms before the stop at %d ms: set STOP_AFTER_MS lower\n",
            stopped.runMs, stopAfterMs);
    }
    std::printf("  whole run of %lld vacancies in %.0f ms: largest lateness %.1f ms, at %.0f ms from START "
                "(export included) (goal <= 50)\n",
                static_cast<long long>(whole.vacancies), whole.runMs, whole.running.ms,
                msBetween(whole.started, whole.running.at));
    return 0;
}
