/*
 * Turns the counts and the outcome of a run into text and an exit code, without keeping state or
 * printing anything. ProgressLine and SummaryLine build their lines piece by piece from the same
 * counts, leaving out parts that do not apply, and both show times through DurationText.
 * CatalogueLines lays out the catalogue in two passes, RunExitCode ranks what went wrong, and
 * IsErrorLogLine sorts lines of the log by their wording.
 */
#include "app/collect/collectreport.h"

#include "lib/textutil.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace collect {

namespace {

// Between a code in its column and the name.
constexpr qsizetype kCodeGap = 2;
// Added outside the padding, so role codes form a column of their own, apart from the categories'.
const QString kRoleIndent = QStringLiteral("    ");
// Estimates past this are no estimate worth a number.
constexpr qint64 kLongestEstimateMs = 100LL * 60 * 60 * 1000;

} // namespace

// The first pass picks what to show and measures the codes, the second writes the lines, as the
// padding needs the widest code shown. With codes "1" and "15" the width is 2, and both are padded
// to 4.
QStringList CatalogueLines(const QList<scraper::CatalogueCategory>& catalogue, const QString& filter) {
    const QString key = lib::SearchKey(filter);
    // An empty key is contained in every name, so it lists the whole catalogue.
    const auto matches = [&](const QString& name) { return lib::SearchKey(name).contains(key); };

    // Points into the caller's catalogue instead of copying it; good only while this call lasts.
    struct Shown {
        const scraper::CatalogueCategory* category;
        QList<const scraper::CatalogueRole*> roles;
    };
    QList<Shown> shown;
    qsizetype categoryWidth = 0, roleWidth = 0;
    for (const scraper::CatalogueCategory& category : catalogue) {
        Shown entry{&category, {}};
        for (const scraper::CatalogueRole& role : category.roles) {
            if (matches(role.name))
                entry.roles.append(&role);
        }
        // A category found by its own name alone is shown without its roles.
        if (entry.roles.isEmpty() && !matches(category.name))
            continue;
        categoryWidth = std::max(categoryWidth, category.id.size());
        for (const scraper::CatalogueRole* role : std::as_const(entry.roles))
            roleWidth = std::max(roleWidth, role->id.size());
        shown.append(entry);
    }

    QStringList lines;
    for (const Shown& entry : std::as_const(shown)) {
        lines.append(entry.category->id.leftJustified(categoryWidth + kCodeGap) + entry.category->name);
        for (const scraper::CatalogueRole* role : entry.roles)
            lines.append(kRoleIndent + role->id.leftJustified(roleWidth + kCodeGap) + role->name);
    }
    return lines;
}

QString DurationText(qint64 ms) {
    // A clock set back can give a negative span; it is shown as zero.
    ms = std::max<qint64>(ms, 0);
    // The whole division cuts, it does not round: 9999 ms gives 99 and then "9,9 с", so "10,0 с"
    // cannot appear just below the switch to whole seconds.
    if (ms < 10'000)
        return QString::number(static_cast<double>(ms / 100) / 10, 'f', 1).replace(u'.', u',') +
               QStringLiteral(" с");
    const qint64 seconds = ms / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
    // Hours are not turned into days. 5400 s gives 5400 / 3600 = 1 and 90 % 60 = 30: "1 ч 30 мин".
    return QStringLiteral("%1 ч %2 мин").arg(seconds / 3600).arg(seconds / 60 % 60);
}

QString ProgressLine(const scraper::RunCounts& counts, qint64 elapsedMs) {
    QString line = QStringLiteral("Страниц: %1").arg(counts.pages);
    if (counts.pages > 0)
        line += QStringLiteral(" из %1").arg(counts.pages + counts.pagesLeft);
    line += QStringLiteral(", карточек: %1, сохранено: %2").arg(counts.cards).arg(counts.kept);
    // The pace of the vacancies gone through so far, whichever way each went.
    const qint64 done = qint64(counts.kept) + counts.filteredOut + counts.known;
    // Without a vacancy done there is no pace, and the division below would be by zero.
    if (done > 0 && counts.vacanciesLeft > 0 && elapsedMs > 0) {
        // After 60 000 ms with 40 done and 100 left: 60 000 * 100 / 40 = 150 000 ms, shown as "2
        // мин 30 с". Doubles keep the product from overflowing, and the cap is tested before
        // rounding.
        const double left = static_cast<double>(elapsedMs) * static_cast<double>(counts.vacanciesLeft) /
                            static_cast<double>(done);
        line += left >= static_cast<double>(kLongestEstimateMs)
                    ? QStringLiteral(", осталось больше %1").arg(DurationText(kLongestEstimateMs))
                    : QStringLiteral(", осталось ~%1").arg(DurationText(std::llround(left)));
    }
    return line;
}

QString SummaryLine(const RunSummary& s) {
    // Rows no file took were collected, not saved.
    QString line =
        (s.rowsLost ? QStringLiteral("Итог — собрано: %1") : QStringLiteral("Итог — сохранено: %1"))
            .arg(s.counts.kept);
    // With 12 kept now and 30 taken over, the line says 12 and then 42 in brackets.
    if (s.earlierRows > 0)
        line += QStringLiteral(" (с прерванным сбором — %1)").arg(s.counts.kept + s.earlierRows);
    line += QStringLiteral(", отфильтровано: %1").arg(s.counts.filteredOut);
    if (s.onlyNew)
        line += QStringLiteral(", пропущено ранее собранных: %1").arg(s.counts.known);
    // Only when some are: the rows that hold the listing's contacts instead of the card's.
    if (s.counts.cardsMissing > 0)
        line += QStringLiteral(", карточек не загружено: %1").arg(s.counts.cardsMissing);
    line += QStringLiteral(", ошибок: %1, запросов: %2, время: %3")
                .arg(s.counts.errors)
                .arg(s.counts.requests)
                .arg(DurationText(s.elapsedMs));
    if (s.counts.proxies > 0)
        line +=
            QStringLiteral(", прокси: %1 из %2 работают").arg(s.counts.proxiesWorking).arg(s.counts.proxies);
    // A written file decides the ending first; the workbook is named only beside it. Without a
    // file, lost rows are told apart from a run that found nothing to save.
    if (!s.resultsPath.isEmpty()) {
        line += QStringLiteral(", файл: ") + QDir::toNativeSeparators(s.resultsPath);
        if (!s.xlsxPath.isEmpty())
            line += QStringLiteral(", Excel: ") + QDir::toNativeSeparators(s.xlsxPath);
    } else if (s.rowsLost) {
        line += QStringLiteral(", вакансии не сохранены");
    } else {
        line += QStringLiteral(", файл не создан (вакансий нет)");
    }
    return line;
}

int RunExitCode(const scraper::RunOutcome& outcome, bool rowsLost, bool outputFailed) {
    // The order is the ranking: lost rows outweigh a failed output, and both outweigh the way the
    // run ended, so a stopped run with lost rows gives 3, not 4.
    if (rowsLost)
        return 3;
    if (outputFailed)
        return 1;
    switch (outcome.end) {
    case scraper::RunEnd::Reached:
        return 0;
    case scraper::RunEnd::Stopped:
        return 4;
    // Listed by name with no default, so a compiler that warns about unhandled values can point
    // here when an end is added.
    case scraper::RunEnd::Refused:
    case scraper::RunEnd::GaveUp:
    case scraper::RunEnd::Halted:
    case scraper::RunEnd::Failed:
        break;
    }
    return 1;
}

bool IsErrorLogLine(const QString& line) {
    // The colons inside a time such as 12:30:05 have no space after them, so the first ": " is the
    // one before the text.
    const qsizetype text = line.indexOf(QLatin1String(": "));
    // The index is tested first, as sliced() must not get -1. The word counts only at the start of
    // the text, not further on in the line.
    return text >= 0 && QStringView(line).sliced(text).startsWith(u": Ошибка");
}

} // namespace collect
