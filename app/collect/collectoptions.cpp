#include "app/collect/collectoptions.h"

#include "lib/textutil.h"

#include <algorithm>
#include <cmath>

namespace collect {

bool AllDigits(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString CollectUsage() {
    return QStringLiteral(
        "Использование: trudomir-collect [ПАРАМЕТРЫ]\n"
        "Собирает вакансии с сайта, как окно программы, в файл results-ДАТА.csv.\n"
        "\n"
        "Поиск (по умолчанию):\n"
        "  --role КОД              код рубрики или специализации из каталога (--list-roles); можно\n"
        "                          повторить (без --role — все); не вместе с --company\n"
        "  --list-roles [ТЕКСТ]    показать рубрики и специализации с кодами (с ТЕКСТОМ в названии)\n"
        "  --keyword ТЕКСТ         ключевое слово: ищется на сайте и отсеивает вакансии без него\n"
        "  --filter title|company  где должно быть ключевое слово (--keyword): в названии вакансии\n"
        "                          (title, по умолчанию) или в названии компании (company)\n"
        "  --period all|day|3days|week|month\n"
        "                          период публикации: всё время, сутки, 3 дня (по умолчанию),\n"
        "                          неделя, месяц\n"
        "  --employer all|direct|agency\n"
        "                          работодатель: любой (по умолчанию), прямой, кадровое агентство\n"
        "  --city НАЗВАНИЕ|КОД     город или регион: название ищется на сайте, число — его код\n"
        "\n"
        "Компания:\n"
        "  --company КОД           вакансии одной компании по её номеру на сайте\n"
        "\n"
        "Оба режима:\n"
        "  --cards                 открывать карточку каждой вакансии: контакт, e-mail, телефоны\n"
        "  --new-only              пропускать вакансии, собранные прежними запусками (без карточки\n"
        "                          и без строки в файле)\n"
        "  --resume                продолжить прерванный сбор из базы с его настройками: ни поиска,\n"
        "                          ни компании, ни --cards и --new-only не указывать; сбор, шедший\n"
        "                          через прокси, продолжается только с --proxy\n"
        "\n"
        "Результат:\n"
        "  --dir ПАПКА             папка для файла вакансий, лога и базы (по умолчанию — папка\n"
        "                          программы)\n"
        "  --xlsx                  сохранить вакансии также в файл Excel (.xlsx) рядом с файлом\n"
        "                          вакансий\n"
        "  --open                  в конце открыть файл вакансий программой рабочего стола (с --xlsx —\n"
        "                          файл Excel)\n"
        "  --store ФАЙЛ            база вакансий (по умолчанию vacancies.sqlite в папке результатов)\n"
        "  --no-store              работать без базы\n"
        "  --quiet                 не выводить строки лога (в файл лога они пишутся): в терминале —\n"
        "                          строка хода работы, иначе только ошибки и итог\n"
        "\n"
        "Сеть:\n"
        "  --proxy ХОСТ:ПОРТ       через HTTP-прокси; с логином — ЛОГИН:ПАРОЛЬ@ХОСТ:ПОРТ,\n"
        "                          SOCKS-прокси — socks5://ХОСТ:ПОРТ\n"
        "  --connections N         запросов одновременно, от 1 до 8, по умолчанию 4\n"
        "  --error-pause СЕК       пауза после неудачного запроса в секундах (можно дробное),\n"
        "                          по умолчанию 15\n"
        "  --read-timeout СЕК      сколько ждать данных от сайта, в секундах, по умолчанию 30\n"
        "  --rounds N              сколько раз по 20 неудачных попыток одной страницы выдержать,\n"
        "                          прежде чем прекратить сбор, по умолчанию 1; 0 — не прекращать\n"
        "  --site-root URL         адрес сайта (по умолчанию из board.ini рядом с программой,\n"
        "                          иначе встроенный)\n"
        "  --api-root URL          адрес API сайта (так же)\n"
        "  --ca-file ФАЙЛ          дополнительные доверенные сертификаты, PEM (по умолчанию — из\n"
        "                          board.ini)\n"
        "\n"
        "  --help                  эта справка\n"
        "  --version               версия программы\n"
        "\n"
        "Примеры:\n"
        "  trudomir-collect --list-roles кассир\n"
        "  trudomir-collect --role 103 --keyword кассир --city Казань --period week --cards --quiet\n"
        "\n"
        "Коды завершения (худшее из случившегося):\n"
        "  0  сбор закончился сам, все собранные вакансии сохранены (или их нет)\n"
        "  1  сбор не начался, бросил страницу, которая не загружалась, или прекращён ошибкой,\n"
        "     которую повтор не исправит (нет такой компании, прокси не пускает); каталог рубрик\n"
        "     не прочитан, --list-roles ничего не нашёл или сайт не ответил на поиск города\n"
        "  2  ошибка в параметрах (в том числе код рубрики не из каталога); город не найден\n"
        "     или найдено несколько; --resume без --proxy для сбора, шедшего через прокси\n"
        "  3  вакансии собраны, но сохранить их не удалось\n"
        "  4  сбор остановлен (Ctrl+C, SIGINT, SIGTERM или SIGHUP — закрыт терминал),\n"
        "     собранное сохранено\n");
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
                parse.error = QStringLiteral("после %1 нужно значение").arg(name);
                return std::nullopt;
            }
            return arguments.at(++i);
        };
        const auto oneOf = [&](const QStringList& allowed, QString& target) {
            if (const std::optional<QString> v = value()) {
                if (allowed.contains(*v))
                    target = *v;
                else
                    parse.error = QStringLiteral("%1: одно из %2, а не \"%3\"")
                                      .arg(name, allowed.join(QLatin1Char('|')), *v);
            }
        };
        const auto text = [&](QString& target) {
            if (const std::optional<QString> v = value())
                target = *v;
        };
        // An empty value would silently mean the default (or no proxy at all):
        // a script's unset variable is told, not obeyed.
        const auto nonEmpty = [&](QString& target) {
            if (const std::optional<QString> v = value()) {
                if (lib::TrimBlanks(*v).isEmpty())
                    parse.error = QStringLiteral("после %1 нужно непустое значение").arg(name);
                else
                    target = *v;
            }
        };
        // Seconds, decimals allowed, up to a day; kept in whole milliseconds.
        const auto milliseconds = [&](double least, int& targetMs) {
            if (const std::optional<QString> v = value()) {
                bool ok = false;
                const double seconds = v->toDouble(&ok);
                if (!ok || !std::isfinite(seconds) || seconds < least || seconds > 86400)
                    parse.error = QStringLiteral("%1: число секунд от %2 до 86400, а не \"%3\"")
                                      .arg(name, QString::number(least), *v);
                else
                    targetMs = static_cast<int>(std::lround(seconds * 1000));
            }
        };
        const auto flag = [&](bool& target) {
            if (inlineValue)
                parse.error = QStringLiteral("параметр %1 не принимает значения").arg(name);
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
            nonEmpty(o.city);
        } else if (name == QLatin1String("--company")) {
            if (const std::optional<QString> v = value()) {
                if (AllDigits(lib::TrimBlanks(*v)))
                    o.company = lib::TrimBlanks(*v);
                else
                    parse.error =
                        QStringLiteral("--company: номер компании на сайте — целое число, а не \"%1\"")
                            .arg(*v);
            }
        } else if (name == QLatin1String("--cards")) {
            flag(o.cards);
        } else if (name == QLatin1String("--proxy")) {
            nonEmpty(o.proxy);
        } else if (name == QLatin1String("--dir")) {
            nonEmpty(o.dir);
        } else if (name == QLatin1String("--open")) {
            flag(o.open);
        } else if (name == QLatin1String("--xlsx")) {
            flag(o.xlsx);
        } else if (name == QLatin1String("--site-root")) {
            nonEmpty(o.siteRoot);
        } else if (name == QLatin1String("--api-root")) {
            nonEmpty(o.apiRoot);
        } else if (name == QLatin1String("--ca-file")) {
            nonEmpty(o.caFile);
        } else if (name == QLatin1String("--error-pause")) {
            milliseconds(0, o.errorPauseMs);
        } else if (name == QLatin1String("--read-timeout")) {
            milliseconds(0.001, o.readTimeoutMs);
        } else if (name == QLatin1String("--rounds")) {
            if (const std::optional<QString> v = value()) {
                bool ok = false;
                const int rounds = v->toInt(&ok);
                if (!ok || rounds < 0)
                    parse.error = QStringLiteral("--rounds: целое число от 0, а не \"%1\"").arg(*v);
                else
                    o.rounds = rounds;
            }
        } else if (name == QLatin1String("--connections")) {
            if (const std::optional<QString> v = value()) {
                bool ok = false;
                const int connections = v->toInt(&ok);
                if (!ok || connections < 1 || connections > scraper::kMaxConnections)
                    parse.error = QStringLiteral("--connections: целое число от 1 до %1, а не \"%2\"")
                                      .arg(scraper::kMaxConnections)
                                      .arg(*v);
                else
                    o.connections = connections;
            }
        } else if (name == QLatin1String("--new-only")) {
            flag(o.newOnly);
        } else if (name == QLatin1String("--store")) {
            nonEmpty(o.store);
        } else if (name == QLatin1String("--no-store")) {
            flag(o.noStore);
        } else if (name == QLatin1String("--resume")) {
            flag(o.resume);
        } else if (name == QLatin1String("--quiet")) {
            flag(o.quiet);
        } else if (name == QLatin1String("--list-roles")) {
            // The text is optional: a next argument that is no option.
            if (inlineValue)
                o.listRoles = *inlineValue;
            else if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(u'-'))
                o.listRoles = arguments.at(++i);
            else
                o.listRoles = QString();
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            flag(o.help);
        } else if (name == QLatin1String("--version")) {
            flag(o.version);
        } else {
            parse.error = QStringLiteral("неизвестный параметр \"%1\"").arg(arguments.at(i));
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
        parse.error = QStringLiteral("--resume берёт из базы, что собирать: уберите %1")
                          .arg(given.join(QStringLiteral(", ")));
    if (parse.error.isEmpty() && !o.roles.isEmpty() && o.company)
        parse.error = QStringLiteral(
            "--role ищет по рубрикам, --company — вакансии одной компании: укажите что-то одно");
    if (parse.error.isEmpty() && given.contains(QStringLiteral("--filter")) &&
        lib::TrimBlanks(o.keyword).isEmpty())
        parse.error = QStringLiteral("--filter говорит, где искать ключевое слово: укажите его в --keyword");
    if (parse.error.isEmpty() && o.noStore && (o.resume || o.newOnly || !o.store.isEmpty()))
        parse.error = QStringLiteral("с --no-store нет базы для --resume, --new-only и --store");
    return parse;
}

} // namespace collect
