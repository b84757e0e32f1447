#include "scraper.h"

#include "encoding.h"
#include "extract.h"
#include "jobsettings.h"
#include "json.h"
#include "logtime.h"
#include "paging.h"
#include "uithread.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr int kAttemptsPerPage = 20;
constexpr int kAttemptsPerCard = 20;
constexpr qint64 kOffsetCap = 9950;

// Thrown at a stop check that finds a stop request: unwinds to the closing sequence.
struct StopRequested {};

} // namespace

QPointer<TScraper> TScraper::Create() {
    auto* job = new TScraper();
    // The job releases itself once its body has returned.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    return job;
}

TScraper::TScraper() = default;

TScraper::~TScraper() {
    // The worker drops the client under this lock as its last step; taking it
    // here orders that with the destruction, whichever thread deletes the job.
    const std::lock_guard lock(clientMutex_);
    client_.reset();
}

void TScraper::Resume() {
    if (!started_.exchange(true)) {
        settings_ = std::make_unique<TJobSettings>(*this);
        start();
        return;
    }
    {
        const std::lock_guard lock(holdMutex_);
        paused_ = false;
    }
    holdCond_.notify_all();
}

void TScraper::Suspend() {
    const std::lock_guard lock(holdMutex_);
    paused_ = true;
}

void TScraper::Terminate() {
    requestInterruption();
    {
        const std::lock_guard lock(clientMutex_);
        if (client_)
            client_->abort();
    }
    holdCond_.notify_all();
}

bool TScraper::Suspended() const {
    const std::lock_guard lock(holdMutex_);
    return paused_;
}

bool TScraper::Finished() const {
    return ended_;
}

void TScraper::run() {
    try {
        Execute();
    } catch (...) {
        // Nothing may escape a thread body; the closing sequence has run by now.
    }
    ended_ = true;
}

void TScraper::HoldWhilePaused() {
    std::unique_lock lock(holdMutex_);
    if (!paused_)
        return;
    holdCond_.wait(lock, [this] { return !paused_; });
    lock.unlock();
    // Resumed by a handler on the UI thread: let that handler end before going
    // on, so a stop that resumes and then terminates is one step to the worker
    // even when no waiting call comes before its next request.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        InvokeOnUiThread([] {}, Qt::BlockingQueuedConnection);
}

void TScraper::Synchronize(void (TScraper::*method)()) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        (this->*method)();
        return;
    }
    // A held job changes nothing in the window until it is resumed.
    HoldWhilePaused();
    std::exception_ptr error;
    InvokeOnUiThread(
        [this, method, &error] {
            try {
                (this->*method)();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
    // The status handler may have paused the job for an error.
    HoldWhilePaused();
}

void TScraper::PostAddLogLine() {
    HoldWhilePaused();
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        SyncAddLogLine();
        return;
    }
    // The stamp shows whole seconds, and a run logs many lines within one.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampSecond_) {
        stampSecond_ = second;
        stamp_ = LogTimestamp(QDateTime::fromSecsSinceEpoch(second));
    }
    // The same receiver as Synchronize: one queue, so posted and waiting calls
    // run in the order the worker made them.
    InvokeOnUiThread(
        [this, line = stamp_ + QLatin1String(": ") + LogMessageText] {
            if (LogsMemo)
                LogsMemo->appendPlainText(line);
        },
        Qt::QueuedConnection);
}

// ---- the six methods that run on the UI thread ----

void TScraper::SyncAddLogLine() {
    if (LogsMemo)
        LogsMemo->appendPlainText(LogTimestamp() + QLatin1String(": ") + LogMessageText);
}

namespace {

void ShowProgress(QProgressBar* bar, qint32 position, qint32 maximum) {
    if (!bar)
        return;
    const int max = std::max(0, maximum);
    const int pos = std::clamp(position, 0, max);
    bar->setMaximum(max);
    bar->setValue(pos);
    bar->setToolTip(QStringLiteral("%1 из %2, осталось %3").arg(pos).arg(max).arg(max - pos));
}

void AppendLine(QPlainTextEdit* memo, const QString& text) {
    if (memo)
        memo->appendPlainText(LogTimestamp() + text);
}

void SetEnabled(QWidget* widget, bool enabled) {
    if (widget)
        widget->setEnabled(enabled);
}

bool Checked(const QAbstractButton* button) {
    return button && button->isChecked();
}

} // namespace

void TScraper::SyncShowProgress() {
    // The UI thread's event loop runs between calls, so the window repaints
    // and answers its buttons without a nested message loop here.
    ShowProgress(ProgressBar, ProgressBarPosition, ProgressBarMax);
}

void TScraper::SyncShowStagesProgress() {
    ShowProgress(StagesProgressBar, StagesProgressBarPosition, StagesProgressBarMax);
}

void TScraper::SyncArmResumeTimer() {
    if (!ResumeTimer)
        return;
    ResumeTimer->setInterval(ErrorPauseMs);
    ResumeTimer->start();
}

void TScraper::SyncSetBusy() {
    if (CursorHourGlass) {
        if (LogsMemo)
            LogsMemo->clear();
        AppendLine(LogsMemo, QStringLiteral(": Начинаем работу."));
        if (Checked(ModeKeyRadioButton)) {
            SetEnabled(CatsTree, false);
            SetEnabled(KeyEdit, false);
        }
        if (Checked(ModeIDRadioButton))
            SetEnabled(IDEdit, false);
        SetEnabled(StartButton, false);
        SetEnabled(UseProxyCheckBox, false);
        SetEnabled(ProxyEdit, false);
        SetEnabled(LoadPhonesCheckBox, false);
        return;
    }
    AppendLine(LogsMemo, QStringLiteral(": Работа завершена"));
    // The controls come back even when the log file cannot be written.
    std::exception_ptr error;
    if (SaveRunLog) {
        try {
            SaveRunLog(*this);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (Checked(ModeKeyRadioButton)) {
        SetEnabled(CatsTree, true);
        SetEnabled(KeyEdit, true);
    }
    if (Checked(ModeIDRadioButton))
        SetEnabled(IDEdit, true);
    SetEnabled(StartButton, true);
    SetEnabled(UseProxyCheckBox, true);
    SetEnabled(ProxyEdit, true);
    SetEnabled(LoadPhonesCheckBox, true);
    if (error)
        std::rethrow_exception(error);
}

void TScraper::SyncReportStatus() {
    if (result.contains(QLatin1String("ERROR"))) {
        AppendLine(LogsMemo, QStringLiteral(": Ошибка: ") + result);
        AppendLine(
            LogsMemo,
            QStringLiteral(": Включаем паузу на %1 секунд").arg(QString::number(ErrorPauseMs / 1000.0)));
        SyncArmResumeTimer();
        Suspend();
        emit errorPaused();
        return;
    }
    if (resulttype == QLatin1String("jobdone") && !Data_VacID.isEmpty()) {
        AppendLine(LogsMemo, QStringLiteral(": Сбор данных завершен"));
        if (SaveResultsCsv)
            SaveResultsCsv(*this);
    }
}

// ---- the worker ----

namespace {

// One run's worker-side helpers, so Execute reads as the run's steps.
class Run {
public:
    Run(TScraper& job, TJobSettings& settings, std::shared_ptr<THttpClient> client)
        : job_(job), settings_(settings), client_(std::move(client)) {}

    // Posted, not waited for: a line per page and per card would otherwise
    // cost a round trip to the UI thread each.
    void Log(const QString& text) {
        job_.LogMessageText = text;
        job_.PostAddLogLine();
    }

    void ReportError(const QString& message) {
        job_.result = QStringLiteral("ERROR_") + message;
        sync(&TScraper::SyncReportStatus);
    }

    void StopCheck() const {
        if (job_.isInterruptionRequested())
            throw StopRequested{};
    }

    QByteArray Get(const QString& url) {
        hold();
        return client_->get(url);
    }

    // The opening after the busy state: proxy, first request, start URL. An
    // empty optional means the run cannot go on (a proxy it must not go without).
    std::optional<QString> Opening();
    void PageLoop(const QString& startUrl);

private:
    void sync(void (TScraper::*method)());
    void hold();
    void Attempt(QString& baseUrl, QString& pendingUrl);
    void ProcessItem(const json::Value& item);
    json::Document LoadCard(const QString& vacancyId, json::Value& contactSource);

    TScraper& job_;
    TJobSettings& settings_;
    std::shared_ptr<THttpClient> client_;
    // The last page and its tree, kept until the next page has replaced them.
    // Freed at once, their ~100 KB at the top of the worker's heap would go
    // back to the system after every page and be faulted in again for the next.
    QByteArray lastPage_;
    json::Document lastDoc_;
};

} // namespace

void TScraper::Execute() {
    CursorHourGlass = true;
    Synchronize(&TScraper::SyncSetBusy);

    bool closed = false;
    auto closingSequence = [this, &closed] {
        if (closed)
            return;
        closed = true;
        // Each step runs even when an earlier one failed (a file that cannot
        // be written must not keep the controls disabled).
        const auto step = [](auto&& f) {
            try {
                f();
            } catch (...) {
            }
        };
        step([this] {
            ProgressBarPosition = 0;
            Synchronize(&TScraper::SyncShowProgress);
        });
        step([this] {
            StagesProgressBarPosition = 0;
            Synchronize(&TScraper::SyncShowStagesProgress);
        });
        step([this] {
            result = QStringLiteral("ok");
            resulttype = QStringLiteral("jobdone");
            Synchronize(&TScraper::SyncReportStatus);
        });
        step([this] {
            CursorHourGlass = false;
            Synchronize(&TScraper::SyncSetBusy);
        });
        {
            const std::lock_guard lock(clientMutex_);
            client_.reset();
        }
        ended_ = true;
        emit jobEnded();
    };

    try {
        {
            const std::lock_guard lock(clientMutex_);
            client_ = std::make_shared<THttpClient>(Http);
            if (isInterruptionRequested())
                client_->abort();
        }
        Run run(*this, *settings_, client_);
        if (const std::optional<QString> startUrl = run.Opening())
            run.PageLoop(*startUrl);
    } catch (...) {
        // A stop request, or a failure that escaped the loop: the run ends here.
    }
    closingSequence();
}

// ---- the run's steps ----

void Run::sync(void (TScraper::*method)()) {
    job_.Synchronize(method);
}

void Run::hold() {
    job_.HoldWhilePaused();
}

std::optional<QString> Run::Opening() {
    Log(QStringLiteral("Подключаемся к сайту..."));

    // The proxy goes on before the first request, so the board never sees the
    // user's own address on a run meant to go through the proxy.
    JobSettingsValues s = settings_.values();
    const ProxySetting proxy = ParseProxy(s.useProxy, s.proxyText);
    if (proxy.use) {
        if (!proxy.valid) {
            Log(QStringLiteral("Ошибка: прокси \"%1\" задан неверно (нужно адрес:порт, порт от 1 до 65535), "
                               "работа остановлена")
                    .arg(s.proxyText));
            return std::nullopt;
        }
        client_->setProxy(proxy.host, proxy.port);
        Log(QStringLiteral("Используем прокси %1:%2").arg(proxy.host).arg(proxy.port));
    }

    try {
        hold();
        client_->getText(job_.Board.SiteRoot);
    } catch (const RequestAborted&) {
        // A stop: the page loop's first stop check ends the run.
    } catch (const Failure& failure) {
        ReportError(failure.text());
    }

    s = settings_.values();
    StartUrlInput in;
    in.siteRoot = job_.Board.SiteRoot;
    in.apiRoot = job_.Board.ApiRoot;
    in.checkedCats = s.checkedCats;
    in.keyEditText = s.keyEditText;
    in.periodDay = s.periodDay;
    in.period3Days = s.period3Days;
    in.periodWeek = s.periodWeek;
    in.periodMonth = s.periodMonth;
    in.employerDirect = s.employerDirect;
    in.employerAgency = s.employerAgency;
    in.cityId = job_.CityID;
    in.modeKey = s.modeKey;
    in.modeId = s.modeId;
    in.idEditText = s.idEditText;
    return BuildStartUrl(in);
}

void Run::PageLoop(const QString& startUrl) {
    job_.ProgressBarPosition = 0;
    sync(&TScraper::SyncShowProgress);
    job_.StagesProgressBarPosition = 0;
    sync(&TScraper::SyncShowStagesProgress);

    QString baseUrl = startUrl;
    QString pendingUrl = startUrl;
    while (!pendingUrl.isEmpty()) {
        for (int attempts = 1;; ++attempts) {
            try {
                Attempt(baseUrl, pendingUrl);
                break;
            } catch (const RequestAborted&) {
                StopCheck();
                ReportError(QStringLiteral("Запрос прерван"));
            } catch (const Failure& failure) {
                ReportError(failure.text());
            } catch (const std::exception& failure) {
                ReportError(QString::fromUtf8(failure.what()));
            }
            // A page that keeps failing is begun again with a fresh count.
            if (attempts >= kAttemptsPerPage)
                break;
        }
    }
}

void Run::Attempt(QString& baseUrl, QString& pendingUrl) {
    StopCheck();
    // Only an attempt that failed after the paging step can find no URL; the
    // run then ends as it would have after that page.
    if (pendingUrl.isEmpty())
        return;
    Log(PageLogText(pendingUrl, job_.Board.ApiRoot));
    QByteArray page = Get(pendingUrl);
    StopCheck();

    json::Document doc = json::Document::parse(CutPayload(page));
    const json::Value root = doc.root();
    pendingUrl.clear();

    if (root.has("metadata")) {
        if (const json::Value resultset = root.member("metadata.resultset")) {
            const qint64 count = resultset.integer("count");
            const qint64 offset = resultset.integer("offset");
            const qint64 limit = resultset.integer("limit");
            // The board's numbers may be anything: their sum wraps around
            // modulo 2^64 instead of overflowing.
            const qint64 next =
                static_cast<qint64>(static_cast<quint64>(offset) + static_cast<quint64>(limit));
            if (next < count) {
                const QString offsetPart = QStringLiteral("&offset=") + QString::number(next);
                if (settings_.values().modeId && offsetPart == QLatin1String("&offset=10"))
                    baseUrl = CompanyVacanciesBaseUrl(job_.Board.SiteRoot, CityIdFromPage(page),
                                                      settings_.values().idEditText);
                pendingUrl = baseUrl + offsetPart;
                if (offset >= kOffsetCap)
                    pendingUrl.clear();
            }
            job_.ProgressBarPosition = static_cast<qint32>(next);
            job_.ProgressBarMax = static_cast<qint32>(count);
            sync(&TScraper::SyncShowProgress);
        }
    }

    const json::Array vacancies = root.array("vacancies");
    const qsizetype n = vacancies.size();
    for (qsizetype i = 0; i < n; ++i)
        ProcessItem(vacancies.at(i));
    lastPage_ = std::move(page);
    lastDoc_ = std::move(doc);
}

void Run::ProcessItem(const json::Value& item) {
    VacancyRecord record = ReadVacancyItem(item, job_.Board.SiteRoot);

    const bool loadPhones = settings_.values().loadPhones;
    json::Value contactSource = item;
    json::Document card; // keeps the card vacancy alive while it is read
    if (loadPhones)
        card = LoadCard(record.VacID, contactSource);
    ReadContactValues(record, contactSource);
    if (!loadPhones)
        record.Phones = kPhonesNotice;

    const JobSettingsValues s = settings_.values();
    FilterSettings filter;
    filter.modeKey = s.modeKey;
    filter.keyEditText = s.keyEditText;
    filter.byPosition = s.position;
    filter.byCompany = s.company;
    if (const std::optional<QString> dropped = FilterDropText(record, filter)) {
        Log(*dropped);
        return;
    }

    job_.Data_VacUrl.append(record.VacUrl);
    job_.Data_Cats.append(record.Cats);
    job_.Data_VacName.append(record.VacName);
    job_.Data_Company.append(record.Company);
    job_.Data_Salary.append(record.Salary);
    job_.Data_VacID.append(record.VacID);
    job_.Data_Added.append(record.Added);
    job_.Data_Refreshed.append(record.Refreshed);
    job_.Data_Views.append(record.Views);
    job_.Data_BusyType.append(record.BusyType);
    job_.Data_Place.append(record.Place);
    job_.Data_Descr.append(record.Descr);
    job_.Data_PersonalTraits.append(record.PersonalTraits);
    job_.Data_Contact.append(record.Contact);
    job_.Data_Email.append(record.Email);
    job_.Data_Site.append(record.Site);
    job_.Data_Phones.append(record.Phones);
}

// A card that cannot be loaded costs no vacancy: it is reported and asked for
// again after the error pause, and after the last attempt the vacancy keeps
// the contact values of the result page.
json::Document Run::LoadCard(const QString& vacancyId, json::Value& contactSource) {
    const QString url =
        job_.Board.SiteRoot + QLatin1String("/api/v1/vacancies/") + enc::encodeKeyword(vacancyId);
    for (int attempt = 1; attempt <= kAttemptsPerCard; ++attempt) {
        QByteArray body;
        QString failure;
        try {
            Log(QStringLiteral("Загружаем ") + vacancyId);
            body = Get(url);
        } catch (const RequestAborted&) {
            failure = QStringLiteral("Запрос прерван");
        } catch (const Failure& error) {
            failure = error.text();
        }
        StopCheck();
        json::Document card = json::Document::parse(body);
        if (const json::Value vacancy = CardVacancy(card.root())) {
            contactSource = vacancy;
            return card;
        }
        ReportError(failure.isEmpty()
                        ? QStringLiteral("Карточка вакансии %1 не содержит вакансии").arg(vacancyId)
                        : QStringLiteral("Карточка вакансии %1 не загружена: %2").arg(vacancyId, failure));
        StopCheck();
    }
    Log(QStringLiteral("Карточку вакансии %1 загрузить не удалось, контакты взяты из списка вакансий")
            .arg(vacancyId));
    return {};
}
