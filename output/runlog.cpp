#include "output/runlog.h"

#include "lib/encoding.h"
#include "lib/failure.h"
#include "lib/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace output {

QString RunLogFileName(qint64 tickMs) {
    // The counter is 32 bits wide and printed signed, as the system's tick count is.
    const auto ticks = static_cast<qint32>(static_cast<quint32>(tickMs));
    return QStringLiteral("log-%1.txt").arg(ticks);
}

qint64 TickCountMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString NumberedName(const QString& name, int n) {
    if (n <= 1)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = QStringLiteral("-%1").arg(n);
    return dot <= 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

namespace {

QString WithSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Right after the failed open: errno is still the open's.
[[noreturn]] void CannotCreate(const QFile& file) {
    throw lib::Failure(QStringLiteral("не удалось создать файл %1: %2")
                           .arg(file.fileName(), lib::FileErrorText(file, errno)));
}

bool SyncToDisk(QFile& file) {
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

QString ClaimFreeFile(const QString& folder, const QString& name) {
    const QString dir = WithSlash(folder);
    for (int n = 1;; ++n) {
        QFile file(dir + NumberedName(name, n));
        // Created only when it does not exist, in one step: no other writer can slip in between.
        errno = 0;
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        const int error = errno;
        if (!file.exists() || n == 9999) {
            errno = error;
            CannotCreate(file);
        }
    }
}

QString PartPathFor(const QString& path) {
    const QFileInfo file(path);
    const QString dir = path.contains(u'/') ? WithSlash(file.path()) : QString();
    return dir + u'.' + file.fileName() + QLatin1String(".part");
}

QString ClaimFreeName(const QString& folder, const QString& name) {
    const QString dir = WithSlash(folder);
    constexpr int kNames = 9999;
    for (int n = 1; n <= kNames; ++n) {
        const QString path = dir + NumberedName(name, n);
        if (QFileInfo::exists(path))
            continue;
        QFile part(PartPathFor(path));
        errno = 0;
        if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const int error = errno;
            if (!part.exists()) {
                errno = error;
                CannotCreate(part);
            }
            continue;
        }
        // Another writer may have given the name its file between the two looks.
        if (QFileInfo::exists(path)) {
            part.remove();
            continue;
        }
        return path;
    }
    throw lib::Failure(QStringLiteral("не удалось создать файл %1: имена %2…%3 заняты")
                           .arg(dir + name, NumberedName(name, 1), NumberedName(name, kNames)));
}

void CommitPart(const QString& path) {
    const QString partPath = PartPathFor(path);
    QFile part(partPath);
    const auto fail = [&](const QString& reason) {
        part.close();
        QFile::remove(partPath);
        throw lib::Failure(QStringLiteral("не удалось записать файл %1: %2").arg(path, reason));
    };
    errno = 0;
    if (!part.open(QIODevice::ReadOnly))
        fail(lib::FileErrorText(part, errno));
    // A sync that fails (a full disk on some file systems) leaves Qt nothing to say but "Unknown error".
    errno = 0;
    if (!SyncToDisk(part))
        fail(lib::ErrnoText(errno));
    part.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(partPath).toStdString(), QFile::encodeName(path).toStdString(),
                            error);
    if (error)
        fail(lib::ErrnoText(error.value()));
}

QString FallbackFolder() {
    QString fallback = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (fallback.isEmpty() || !QDir().mkpath(fallback))
        fallback = QDir::homePath();
    return fallback;
}

namespace {

// A log line as the file holds it, the same as the window's log pane shows
// it: line and paragraph separators break the line, no-break spaces are spaces.
QStringList FileLinesOf(QString text) {
    for (QChar& c : text) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
    return text.split(u'\n');
}

} // namespace

struct TRunLogFile::File {
    File(const QString& folder, const QString& continued)
        : folder_(QDir(folder).absolutePath()), name_(RunLogFileName(TickCountMs())) {
        if (!continued.isEmpty() && QFileInfo::exists(continued)) {
            file_.setFileName(continued);
            if (file_.open(QIODevice::WriteOnly | QIODevice::Append))
                return;
        }
        if (!claim(folder_))
            claim(FallbackFolder());
    }

    // A new file in folder; false, with why, when the folder takes none.
    bool claim(const QString& folder) {
        try {
            file_.setFileName(ClaimFreeFile(folder, name_));
            own_ = true;
            errno = 0;
            if (file_.open(QIODevice::WriteOnly | QIODevice::Append))
                return true;
            failure_ = QStringLiteral("не удалось создать файл %1: %2")
                           .arg(file_.fileName(), lib::FileErrorText(file_, errno));
            QFile::remove(file_.fileName());
        } catch (const lib::Failure& failure) {
            failure_ = failure.text();
        }
        return false;
    }

    // Lines, flushed; false, the file closed, when they could not be written.
    bool append(const QStringList& lines) {
        if (!file_.isOpen())
            return true;
        QStringList fileLines;
        for (const QString& line : lines)
            fileLines += FileLinesOf(line);
        const QByteArray bytes = lib::enc::encodeTextFile(fileLines);
        errno = 0;
        if (file_.write(bytes) == bytes.size() && file_.flush())
            return true;
        failure_ = QStringLiteral("не удалось записать файл %1: %2")
                       .arg(file_.fileName(), lib::FileErrorText(file_, errno));
        file_.close();
        // A file of this run's own that lost lines would pass for its log.
        if (own_)
            QFile::remove(file_.fileName());
        return false;
    }

    const QString folder_;
    const QString name_;
    QFile file_;
    bool own_ = false;
    QString failure_;
    bool finished_ = false;
    bool movedAside_ = false;
    // Every line so far, for the fallback folder should the file stop taking them.
    QStringList lines_;
};

TRunLogFile::TRunLogFile(const QString& folder, const QString& continued)
    : file_(std::make_unique<File>(folder, continued)) {}

TRunLogFile::~TRunLogFile() = default;

QString TRunLogFile::path() const {
    return file_->file_.isOpen() ? file_->file_.fileName() : QString();
}

void TRunLogFile::add(const QString& line) {
    File& f = *file_;
    if (f.finished_ && !f.file_.isOpen())
        return;
    if (!f.movedAside_)
        f.lines_.append(line);
    if (!f.append({line}) && !f.movedAside_) {
        // The folder took the file but not its lines (a full disk): the run's lines so far go aside.
        f.movedAside_ = true;
        if (f.claim(FallbackFolder()))
            f.append(f.lines_);
        f.lines_.clear();
    }
}

void TRunLogFile::finish(const LogLine& say) {
    File& f = *file_;
    f.finished_ = true;
    if (!f.file_.isOpen()) {
        say(QStringLiteral("Лог записан в файл ") + f.name_);
        say(QStringLiteral("Ошибка: ") + f.failure_);
    } else {
        const QFileInfo written(f.file_.fileName());
        // In another folder than asked: why, before where.
        if (written.absolutePath() != f.folder_ && !f.failure_.isEmpty())
            say(QStringLiteral("Ошибка: ") + f.failure_);
        // The whole path: the user finds the file without knowing the folder.
        say(QStringLiteral("Лог записан в файл ") + QDir::toNativeSeparators(written.absoluteFilePath()));
    }
    f.file_.close();
}

} // namespace output
