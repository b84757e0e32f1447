/*
 * Resolves paths so that different spellings of one file compare equal, then finds what a chosen
 * output would overwrite. CheckOutputPath compares strings alone, so it counts on its path and
 * those in RunOutputs having gone through ResolvePath. It returns the first clash it meets, which
 * OutputClashMessage words for the user.
 */
#include "output/outputpaths.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace output {

namespace {

// File names are compared as the system compares them.
constexpr Qt::CaseSensitivity kNameCase =
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

bool SamePath(const QString& a, const QString& b) {
    // An empty path equals nothing, not even another empty one, so an unset program path causes no
    // clash.
    return !a.isEmpty() && a.compare(b, kNameCase) == 0;
}

bool NamedLike(const QString& name, QLatin1StringView prefix, QLatin1StringView suffix) {
    // The strict comparison asks for at least one character between the two: "results-1.csv"
    // matches, "results-.csv" does not.
    return name.size() > prefix.size() + suffix.size() && name.startsWith(prefix, kNameCase) &&
           name.endsWith(suffix, kNameCase);
}

} // namespace

ResolvedPath ResolvePath(const QString& path) {
    const QString absolute = QDir::current().absoluteFilePath(path);
    // Given an error code, weakly_canonical reports a file system failure there instead of
    // throwing; the absolute path is then only cleaned of "." and "..".
    std::error_code error;
    // Symbolic links resolved through the part that exists, the rest taken as written.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(
        std::filesystem::path(QFile::encodeName(absolute).toStdString()), error);
    QString canonical =
        error ? QDir::cleanPath(absolute)
              : QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(resolved.string())));
    // Taken from the path as given, since cleanPath drops the closing slash and a folder not made
    // yet would pass for a file.
    const bool writtenAsFolder = path.endsWith(u'/') || path.endsWith(QDir::separator());
    return {canonical, writtenAsFolder || QFileInfo(canonical).isDir()};
}

OutputCheck CheckOutputPath(const ResolvedPath& path, const RunOutputs& outputs) {
    if (path.folder)
        return {OutputClash::Folder, {}};
    if (SamePath(path.path, outputs.program))
        return {OutputClash::Program, {}};
    for (const QString& file : outputs.store)
        if (SamePath(path.path, file))
            return {OutputClash::Store, {}};
    for (const RunOutputs::Given& given : outputs.outputs)
        if (SamePath(path.path, given.path))
            return {OutputClash::OtherOutput, given.flag};
    const QFileInfo file(path.path);
    // Only names directly in the folder are reserved: with "/out" as the folder,
    // "/out/old/results-1.csv" is free.
    if (SamePath(file.path(), QDir::cleanPath(outputs.folder))) {
        const QString name = file.fileName();
        if (NamedLike(name, QLatin1StringView("results-"), QLatin1StringView(".csv")))
            return {OutputClash::Results, {}};
        if (NamedLike(name, QLatin1StringView("results-"), QLatin1StringView(".xlsx")))
            return {OutputClash::Workbook, {}};
        if (NamedLike(name, QLatin1StringView("log-"), QLatin1StringView(".txt")))
            return {OutputClash::Log, {}};
    }
    return {};
}

QString OutputClashMessage(const QString& flag, const QString& given, const OutputCheck& check) {
    QString why;
    switch (check.clash) {
    case OutputClash::None:
        return {};
    case OutputClash::Store:
        why = QStringLiteral("это файл базы вакансий");
        break;
    case OutputClash::Results:
        why = QStringLiteral("так в папке результатов называются файлы вакансий (results-….csv)");
        break;
    case OutputClash::Workbook:
        why = QStringLiteral("так в папке результатов называются файлы Excel (results-….xlsx)");
        break;
    case OutputClash::Log:
        why = QStringLiteral("так в папке результатов называются файлы лога (log-….txt)");
        break;
    case OutputClash::OtherOutput:
        why = QStringLiteral("этот файл уже указан в %1").arg(check.otherFlag);
        break;
    case OutputClash::Folder:
        why = QStringLiteral("это папка, а нужен файл");
        break;
    case OutputClash::Program:
        why = QStringLiteral("это сама программа");
        break;
    }
    // All three are put in by one call, so a "%1" within a file name is left as it is.
    return QStringLiteral("%1 \"%2\": %3 — укажите другой файл").arg(flag, given, why);
}

} // namespace output
