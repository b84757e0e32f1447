#include "app/collect/collectoptions.h"

#include <cmath>

namespace collect {

QString CollectUsage() {
    return QStringLiteral(
        "trudomir-collect [OPTIONS]\n"
        "Query mode (default):\n"
        "  --role CODE        a checked category or role code; repeat for several (none: all categories)\n"
        "  --keyword TEXT     search text and result filter (KeyEdit)\n"
        "  --filter title|company    what the keyword filter compares; default title\n"
        "  --period all|day|3days|week|month    default 3days\n"
        "  --employer all|direct|agency         default all\n"
        "  --city ID          city or region id (CityID)\n"
        "Company mode:\n"
        "  --company ID       collect one company's vacancies (IDEdit)\n"
        "Both modes:\n"
        "  --cards            open every vacancy's card for contacts and phones\n"
        "  --proxy HOST:PORT  use this HTTP proxy; LOGIN:PASSWORD@HOST:PORT with a login,\n"
        "                     socks5://HOST:PORT for a SOCKS proxy\n"
        "  --dir DIR          folder for the results file and the log file (default: the program's folder)\n"
        "  --open             open the results file with the desktop's program at the end (default: not "
        "opened)\n"
        "  --site-root URL    board site address (default: board.ini next to the program, else built in)\n"
        "  --api-root URL     board API address (same rule)\n"
        "  --ca-file FILE     extra trusted CA certificates, PEM (default: board.ini's CaFile, else none)\n"
        "  --error-pause SEC  pause after a failed request, in seconds (decimals allowed), default 15\n"
        "  --read-timeout SEC longest wait for data from the board, in seconds (decimals allowed), default "
        "30\n"
        "  --rounds N         rounds of 20 failed attempts of one page before the run gives up, default 1;\n"
        "                     0: never give up, as the window\n"
        "  --connections N    requests in flight at once, 1 to 8, default 4\n"
        "  --new-only         skip the vacancies the store holds from earlier runs (no card, no row)\n"
        "  --store FILE       the vacancy store (default: vacancies.sqlite in the output folder)\n"
        "  --no-store         run without a store\n"
        "  --resume           go on with the store's latest unfinished run, with its own settings: give "
        "none\n"
        "                     of what to collect (--role ... --cards, --new-only), only where and how\n"
        "  --help, --version\n"
        "Exit codes (the worst that happened):\n"
        "  0  the run ended by itself and every row kept was saved (also when it kept none)\n"
        "  1  the run could not start, or gave up on a page that kept failing\n"
        "  2  usage error\n"
        "  3  rows were kept but could not be saved anywhere\n"
        "  4  stopped by SIGINT or SIGTERM, the rows kept saved\n");
}

CollectParse ParseCollectOptions(const QStringList& arguments) {
    CollectParse parse;
    CollectOptions& o = parse.options;
    QStringList given; // of the options that say what to collect
    for (qsizetype i = 0; i < arguments.size() && parse.error.isEmpty(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> inlineValue;
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        const auto value = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 >= arguments.size()) {
                parse.error = QStringLiteral("option %1 needs a value").arg(name);
                return std::nullopt;
            }
            return arguments.at(++i);
        };
        const auto oneOf = [&](const QStringList& allowed, QString& target) {
            if (const std::optional<QString> v = value()) {
                if (allowed.contains(*v))
                    target = *v;
                else
                    parse.error = QStringLiteral("%1 takes one of %2, not \"%3\"")
                                      .arg(name, allowed.join(QLatin1Char('|')), *v);
            }
        };
        const auto text = [&](QString& target) {
            if (const std::optional<QString> v = value())
                target = *v;
        };
        // Seconds, decimals allowed, up to a day; kept in whole milliseconds.
        const auto milliseconds = [&](double least, int& targetMs) {
            if (const std::optional<QString> v = value()) {
                bool ok = false;
                const double seconds = v->toDouble(&ok);
                if (!ok || !std::isfinite(seconds) || seconds < least || seconds > 86400)
                    parse.error = QStringLiteral("%1 takes seconds from %2 to 86400, not \"%3\"")
                                      .arg(name, QString::number(least), *v);
                else
                    targetMs = static_cast<int>(std::lround(seconds * 1000));
            }
        };
        const auto flag = [&](bool& target) {
            if (inlineValue)
                parse.error = QStringLiteral("option %1 takes no value").arg(name);
            target = true;
        };

        if (name == QLatin1String("--role")) {
            if (const std::optional<QString> v = value())
                o.roles.append(*v);
        } else if (name == QLatin1String("--keyword")) {
            text(o.keyword);
        } else if (name == QLatin1String("--filter")) {
            QString filter;
            oneOf({QStringLiteral("title"), QStringLiteral("company")}, filter);
            o.filterByCompany = filter == QLatin1String("company");
        } else if (name == QLatin1String("--period")) {
            oneOf({QStringLiteral("all"), QStringLiteral("day"), QStringLiteral("3days"),
                   QStringLiteral("week"), QStringLiteral("month")},
                  o.period);
        } else if (name == QLatin1String("--employer")) {
            oneOf({QStringLiteral("all"), QStringLiteral("direct"), QStringLiteral("agency")}, o.employer);
        } else if (name == QLatin1String("--city")) {
            text(o.city);
        } else if (name == QLatin1String("--company")) {
            if (const std::optional<QString> v = value())
                o.company = *v;
        } else if (name == QLatin1String("--cards")) {
            flag(o.cards);
        } else if (name == QLatin1String("--proxy")) {
            text(o.proxy);
        } else if (name == QLatin1String("--dir")) {
            text(o.dir);
        } else if (name == QLatin1String("--open")) {
            flag(o.open);
        } else if (name == QLatin1String("--site-root")) {
            text(o.siteRoot);
        } else if (name == QLatin1String("--api-root")) {
            text(o.apiRoot);
        } else if (name == QLatin1String("--ca-file")) {
            text(o.caFile);
        } else if (name == QLatin1String("--error-pause")) {
            milliseconds(0, o.errorPauseMs);
        } else if (name == QLatin1String("--read-timeout")) {
            milliseconds(0.001, o.readTimeoutMs);
        } else if (name == QLatin1String("--rounds")) {
            if (const std::optional<QString> v = value()) {
                bool ok = false;
                const int rounds = v->toInt(&ok);
                if (!ok || rounds < 0)
                    parse.error = QStringLiteral("--rounds takes a whole number from 0, not \"%1\"").arg(*v);
                else
                    o.rounds = rounds;
            }
        } else if (name == QLatin1String("--connections")) {
            if (const std::optional<QString> v = value()) {
                bool ok = false;
                const int connections = v->toInt(&ok);
                if (!ok || connections < 1 || connections > scraper::kMaxConnections)
                    parse.error =
                        QStringLiteral("--connections takes a whole number from 1 to %1, not \"%2\"")
                            .arg(scraper::kMaxConnections)
                            .arg(*v);
                else
                    o.connections = connections;
            }
        } else if (name == QLatin1String("--new-only")) {
            flag(o.newOnly);
        } else if (name == QLatin1String("--store")) {
            text(o.store);
        } else if (name == QLatin1String("--no-store")) {
            flag(o.noStore);
        } else if (name == QLatin1String("--resume")) {
            flag(o.resume);
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            flag(o.help);
        } else if (name == QLatin1String("--version")) {
            flag(o.version);
        } else {
            parse.error = QStringLiteral("unknown option \"%1\"").arg(arguments.at(i));
        }
        // A resumed run collects what it collected before.
        static const QStringList kWhatToCollect = {
            QStringLiteral("--role"),    QStringLiteral("--keyword"),  QStringLiteral("--filter"),
            QStringLiteral("--period"),  QStringLiteral("--employer"), QStringLiteral("--city"),
            QStringLiteral("--company"), QStringLiteral("--cards"),    QStringLiteral("--new-only")};
        if (kWhatToCollect.contains(name) && !given.contains(name))
            given.append(name);
    }
    if (parse.error.isEmpty() && o.resume && !given.isEmpty())
        parse.error = QStringLiteral("--resume takes what to collect from the store: leave out %1")
                          .arg(given.join(QStringLiteral(", ")));
    if (parse.error.isEmpty() && o.noStore && (o.resume || o.newOnly || !o.store.isEmpty()))
        parse.error = QStringLiteral("--no-store leaves no store for --resume, --new-only or --store");
    return parse;
}

} // namespace collect
