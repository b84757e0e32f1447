// The command line of trudomir-collect, read into the settings of one run.
#pragma once

#include "scraper/fetcher.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace collect {

struct CollectOptions {
    QStringList roles;
    QString keyword;
    bool filterByCompany = false;
    QString period = QStringLiteral("3days"); // all, day, 3days, week, month
    QString employer = QStringLiteral("all"); // all, direct, agency
    QString city;                   // an id when all digits, else a name the board's place lookup resolves
    std::optional<QString> company; // company mode when set
    bool cards = false;
    QString proxy;
    QString dir;
    bool open = false;
    bool xlsx = false;                 // a workbook beside the results file
    QString siteRoot, apiRoot, caFile; // empty: board.ini, else built in
    int errorPauseMs = 15000;
    int readTimeoutMs = 30000;
    int rounds = 1; // 0: without end
    int connections = scraper::kDefaultConnections;
    QString store;        // the store's file; empty: vacancies.sqlite in the output folder
    bool noStore = false; // no store at all
    bool resume = false;  // go on with the store's latest unfinished run
    bool newOnly = false; // skip vacancies the store has from earlier runs
    bool quiet = false;   // no log echo: a progress line on a terminal, else errors and the summary only
    std::optional<QString> listRoles; // list the catalogue (the lines holding the text) instead of a run
    bool help = false;
    bool version = false;
};

struct CollectParse {
    CollectOptions options;
    QString error; // a usage error, empty when the line is fine
};

CollectParse ParseCollectOptions(const QStringList& arguments);

// Whether text is a whole number written in digits alone (a code, a company's number).
bool AllDigits(const QString& text);

QString CollectUsage();

} // namespace collect
