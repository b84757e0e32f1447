// What a whole run should have exported and what its results file holds.
#pragma once

#include "lib/encoding.h"
#include "tests/support/csv_records.h"
#include "tools/board/board.h"
#include "tools/board/query.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The fields of a results file, split as a spreadsheet reads it.
inline QList<QStringList> ReadResults(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return CsvRecords(lib::enc::fromCp1251(file.readAll()), u';');
}

// The "Вакансия №" column of a results file, header left out.
inline QStringList ResultIds(const QString& path) {
    const QList<QStringList> rows = ReadResults(path);
    QStringList ids;
    for (qsizetype i = 1; i < rows.size(); ++i)
        ids.append(rows[i].value(4));
    return ids;
}

// The ids the board's search gives for the query of the first search request
// it received, in its order; empty when it received none.
inline QStringList SearchedIds(const board::Server& server) {
    for (const board::RequestRecord& r : server.requests()) {
        if (!r.path.starts_with("/v1/collapsed_vacancies?"))
            continue;
        const board::Params query = board::parseQuery(r.path.substr(r.path.find('?') + 1));
        QStringList ids;
        for (const std::uint32_t i : board::selectVacancies(server.data(), board::searchFilter(query)))
            ids.append(QString::number(server.data().vacancies[i].id));
        return ids;
    }
    return {};
}
