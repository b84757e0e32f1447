// The command line of trudomir-collect, read into the settings of one run.
// The run's own options come from the options table; the rest are the
// runner's (where files go, how the board is reached, what is printed).
#pragma once

#include "scraper/runsettings.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace collect {

struct CollectOptions {
    // The run's options as given; the city may be a name the board's place
    // lookup resolves, the categories are the --role codes.
    scraper::RunSettings settings;
    // The run options given, by their keys in the options table.
    QSet<QString> given;
    QString dir;
    bool open = false;
    bool xlsx = false;                 // a workbook beside the results file
    QString employers;                 // the employers' table as a CSV too; empty: none
    QString siteRoot, apiRoot, caFile; // empty: board.ini, else built in
    int errorPauseMs = 15000;
    // The first wait of a proxy set aside (--proxy-wait, left out of the
    // help: for tests and benchmarks that cannot wait 30 seconds).
    int proxyWaitMs = 30 * 1000;
    int readTimeoutMs = 30000;
    int rounds = 1;       // 0: without end
    QString store;        // the store's file; empty: vacancies.sqlite in the output folder
    bool noStore = false; // no store at all
    bool resume = false;  // go on with the store's latest unfinished run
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

// The files given for outputs besides the run's own, as {flag, path} in the
// order the help lists them; none may overwrite another file of the run.
QList<std::pair<QString, QString>> OutputsGiven(const CollectOptions& options);

// The flag of the help a mistyped option most likely meant ("--cars": --cards),
// within a typo in every third letter; none when nothing is that near.
std::optional<QString> NearestFlag(const QString& unknown);

QString CollectUsage();

} // namespace collect
