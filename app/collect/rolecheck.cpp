/*
 * Matches role codes against a catalogue flattened into one list of ids and names, and words the
 * refusal for a code not in it. The check itself is an exact match on the id. Only a code that
 * fails it goes on to the looser search, which tries part of a name, then a near id, then a near
 * name, and stops at the first that hits.
 */
#include "app/collect/rolecheck.h"

#include "lib/textutil.h"

#include <algorithm>

namespace collect {

namespace {

struct Entry {
    QString id;
    QString name;
};

// Categories and roles alike, in the catalogue's order: --role takes either.
QList<Entry> Entries(const QList<scraper::CatalogueCategory>& catalogue) {
    QList<Entry> entries;
    for (const scraper::CatalogueCategory& category : catalogue) {
        entries.append({category.id, category.name});
        for (const scraper::CatalogueRole& role : category.roles)
            entries.append({role.id, role.name});
    }
    return entries;
}

// The entry whose text is nearest to key within the typos allowed, the first of equals.
std::optional<Entry> Closest(const QList<Entry>& entries, const QString& key, qsizetype allowed,
                             QString (*textOf)(const Entry&)) {
    std::optional<Entry> best;
    // One past the limit, so the strict comparison below also enforces it: with 1 allowed this
    // starts at 2, and only a distance of 0 or 1 gets in.
    qsizetype bestDistance = allowed + 1;
    for (const Entry& entry : entries) {
        const qsizetype distance = lib::EditDistance(key, textOf(entry));
        if (distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::optional<QString> NearestRole(const QList<scraper::CatalogueCategory>& catalogue, const QString& role) {
    const QString key = lib::SearchKey(role);
    // Every name contains an empty key, so without this the first entry would be suggested.
    if (key.isEmpty())
        return std::nullopt;
    const QList<Entry> entries = Entries(catalogue);
    const auto shown = [](const Entry& entry) { return entry.id + u' ' + entry.name; };
    const auto named = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return lib::SearchKey(entry.name).contains(key);
    });
    if (named != entries.end())
        return shown(*named);
    // A code with a digit too many, too few or wrong; a name with a typo in
    // every third letter at most.
    std::optional<Entry> near = Closest(entries, key, 1, [](const Entry& entry) { return entry.id; });
    // The limit for names grows with the key: 7 letters allow 7 / 3 = 2 typos, while 2 letters
    // give 0, which max raises to 1.
    if (!near)
        near = Closest(entries, key, std::max<qsizetype>(1, key.size() / 3),
                       [](const Entry& entry) { return lib::SearchKey(entry.name); });
    return near ? std::optional<QString>(shown(*near)) : std::nullopt;
}

QString UnknownRoleMessage(const QList<scraper::CatalogueCategory>& catalogue, const QStringList& roles) {
    const QList<Entry> entries = Entries(catalogue);
    for (const QString& role : roles) {
        const QString code = lib::TrimBlanks(role);
        // Blanks around the code are forgiven here, while the message below quotes the role as
        // given.
        if (std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.id == code; }))
            continue;
        QString message =
            QStringLiteral("--role \"%1\": в каталоге нет рубрики или специализации с таким кодом").arg(role);
        const std::optional<QString> nearest = NearestRole(catalogue, role);
        message += nearest ? QStringLiteral("; может быть, %1?").arg(*nearest) : QStringLiteral(".");
        return message + QStringLiteral(" Все коды: trudomir-collect --list-roles");
    }
    return {};
}

} // namespace collect
