// The category catalogue ("cats.html" next to the program): the board's
// categories and their roles with their codes, as the file lists them.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace scraper {

inline const QString kCatalogueFileName = QStringLiteral("cats.html");

struct CatalogueRole {
    QString name;
    QString id;
    bool operator==(const CatalogueRole&) const = default;
};

struct CatalogueCategory {
    QString name;
    QString id;
    QList<CatalogueRole> roles;
    bool operator==(const CatalogueCategory&) const = default;
};

// The "categories" of a UTF-8 JSON text and the "roles" of each, in order;
// ids as text. What cannot be read is left out.
QList<CatalogueCategory> ParseCatalogue(QByteArrayView utf8Json);
// The same from a file read whole; raises lib::Failure when it cannot be read.
QList<CatalogueCategory> ReadCatalogueFile(const QString& path);

} // namespace scraper
