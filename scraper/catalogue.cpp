/*
 * Turns the catalogue's JSON text into categories with their roles, in the order of the text.
 * ReadCatalogueFile opens the file, refuses one over the size limit and hands the bytes to
 * ParseCatalogue, which touches no file and can be used alone. Both refusals are raised as
 * lib::Failure.
 */
#include "scraper/catalogue.h"

#include "lib/counted.h"
#include "lib/failure.h"
#include "lib/json.h"
#include "lib/systemerror.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace scraper {

namespace {

// Far above any real catalogue: a wrong file in its place is refused, not
// read into memory whole.
constexpr qint64 kMaxCatalogueBytes = 8 * 1024 * 1024;

} // namespace

QList<CatalogueCategory> ParseCatalogue(QByteArrayView utf8Json) {
    const lib::json::Document document = lib::json::Document::parse(utf8Json);
    const lib::json::Array categories = document.root().array("categories");
    QList<CatalogueCategory> catalogue;
    catalogue.reserve(categories.size());
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const lib::json::Value category = categories.at(i);
        // The entry is appended first and filled through this reference, which stays valid because
        // nothing else is appended to catalogue within the round.
        CatalogueCategory& entry = catalogue.emplaceBack();
        entry.name = category.text("name");
        entry.id = category.text("id");
        const lib::json::Array roles = category.array("roles");
        entry.roles.reserve(roles.size());
        for (qsizetype j = 0; j < roles.size(); ++j) {
            const lib::json::Value role = roles.at(j);
            entry.roles.append({role.text("name"), role.text("id")});
        }
    }
    return catalogue;
}

QList<CatalogueCategory> ReadCatalogueFile(const QString& path) {
    QFile file(path);
    // Cleared so that an error left by an earlier call is not reported as the reason this open
    // failed.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw lib::Failure(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                               .arg(QDir::toNativeSeparators(path), lib::FileErrorText(file, errno)));
    // One byte beyond the limit is enough to tell: 8388608 bytes pass, 8388609 are refused.
    const QByteArray json = file.read(kMaxCatalogueBytes + 1);
    if (json.size() > kMaxCatalogueBytes)
        throw lib::Failure(QStringLiteral("Файл \"%1\" слишком большой для каталога рубрик (больше %2)")
                               .arg(QDir::toNativeSeparators(path),
                                    lib::CountedText(kMaxCatalogueBytes, "байта", "байт", "байт")));
    return ParseCatalogue(json);
}

} // namespace scraper
