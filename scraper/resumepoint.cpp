#include "scraper/resumepoint.h"

#include "lib/counted.h"
#include "scraper/paging.h"

#include <QRegularExpression>

#include <algorithm>

namespace scraper {

namespace {

// The vacancies a page holds, as its URL asks; the board's 25 without.
qint64 PageSize(const QString& url) {
    static const QRegularExpression limit(QStringLiteral("[?&]limit=(\\d+)"));
    const QRegularExpressionMatch m = limit.match(url);
    const qint64 size = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    return size > 0 ? size : 25;
}

QString PageAt(const QString& base, const QString& start, qint64 offset) {
    return offset == 0 ? start : base + QLatin1String("&offset=") + QString::number(offset);
}

} // namespace

qint64 OffsetOfPage(const QString& pageUrl) {
    static const QRegularExpression offset(QStringLiteral("&offset=(\\d+)$"));
    const QRegularExpressionMatch m = offset.match(pageUrl);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

ResumePoint CheckResumePoint(const ResumeFacts& facts) {
    const qint64 offset = OffsetOfPage(facts.url);
    ResumePoint point{facts.url, offset, ResumeFault::None};
    // Nothing is due in the query: it was gone through to its end.
    if (facts.url.isEmpty())
        return point;
    const QString base = BaseOfPage(facts.url);
    const qint64 size = PageSize(facts.oneBase ? facts.start : facts.url);
    // The vacancies gone through, or as many as are surely gone through.
    const qint64 gone = facts.kept + facts.passed.value_or(0);
    const qint64 proven = gone / size * size;
    const bool ours = facts.oneBase ? base == facts.start
                      : offset == 0 ? facts.url == facts.start
                                    : base != facts.start;
    if (!ours) {
        point.fault = ResumeFault::OtherQuery;
        point.offset = facts.oneBase ? proven : 0;
        point.url = PageAt(facts.start, facts.start, point.offset);
        return point;
    }
    // The page due begins where the vacancies gone through end, or lies under
    // the last of them when a stop cut its page short.
    const bool onPage = offset % size == 0;
    const bool ahead = facts.passed ? offset > gone : false;
    const bool behind = gone >= offset + size;
    if (onPage && !ahead && !behind)
        return point;
    point.fault = ahead || (!behind && offset > gone) ? ResumeFault::Ahead : ResumeFault::Behind;
    point.offset = std::min(offset / size * size, proven);
    point.url = PageAt(base, facts.start, point.offset);
    return point;
}

QString ResumeFaultLine(const ResumeFacts& facts, const ResumePoint& point) {
    const QString why =
        point.fault == ResumeFault::OtherQuery
            ? QStringLiteral("страница другого запроса")
            : QStringLiteral("смещение %1, а сохранено %2")
                  .arg(lib::GroupedNumber(OffsetOfPage(facts.url)), lib::VacanciesText(facts.kept));
    return QStringLiteral("Страница продолжения не сходится с базой (%1): продолжаем со смещения %2, "
                          "уже сохранённые вакансии пропускаем")
        .arg(why, lib::GroupedNumber(point.offset));
}

} // namespace scraper
