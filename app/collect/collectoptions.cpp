/*
 * Reads the command line in one pass and builds the help text, both from two lists of options: the
 * run's own table, looked up through scraper, and the runner's, declared here. ParseCollectOptions
 * takes an argument to its option, lets small lambdas fetch and check the value and writes it into
 * the result; the first error ends the pass. Rules that join several options are checked after it,
 * so the order on the line does not matter to them. CollectUsage puts the help together group by
 * group, and the same flag lists serve to notice a left-out value and to suggest a near flag.
 */
#include "app/collect/collectoptions.h"

#include "lib/encoding.h"
#include "lib/failure.h"
#include "lib/textutil.h"
#include "scraper/proxy.h"
#include "scraper/runoptions.h"

#include <algorithm>
#include <cmath>

namespace collect {

namespace {

// An option of the runner's own, for the help; the run's options carry theirs in the options table.
struct RunnerOption {
    // Read as Latin-1, so plain ASCII; the value's name below is read as UTF-8 and may be
    // Cyrillic.
    const char* flag;
    // Null when the option takes no value or has none to show; the help then prints the flag
    // alone.
    const char* valueName;
    // One element per printed line, broken by hand: HelpEntry does not wrap.
    QStringList help;
};

// These rows give names and help only, they do not parse. A row added here is at once known to
// IsKnownFlag and offered by NearestFlag, but it also needs a branch in ParseCollectOptions, or
// the flag is refused as unknown, and a place in a group of CollectUsage, or the help leaves it
// out.
const QList<RunnerOption>& RunnerOptions() {
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid.
    static const QList<RunnerOption> options = {
        {"--list-roles",
         "[ТЕКСТ]",
         {QStringLiteral("показать рубрики и специализации с кодами (с ТЕКСТОМ в названии)")}},
        {"--resume",
         nullptr,
         {QStringLiteral("продолжить прерванный сбор из базы с его настройками: ни поиска,"),
          QStringLiteral("ни компании, ни --cards и --new-only не указывать; сбор, шедший"),
          QStringLiteral("через прокси, продолжается только с --proxy")}},
        {"--dir",
         "ПАПКА",
         {QStringLiteral("папка для файла вакансий, лога и базы (по умолчанию — папка"),
          QStringLiteral("программы)")}},
        {"--xlsx",
         nullptr,
         {QStringLiteral("сохранить вакансии также в файл Excel (.xlsx) рядом с файлом"),
          QStringLiteral("вакансий")}},
        {"--employers",
         "ФАЙЛ",
         {QStringLiteral("также таблица работодателей (как лист «Работодатели» файла Excel)"),
          QStringLiteral("в CSV для CRM: UTF-8 с BOM, разделитель — запятая")}},
        {"--open",
         nullptr,
         {QStringLiteral("в конце открыть файл вакансий программой рабочего стола (с --xlsx —"),
          QStringLiteral("файл Excel)")}},
        {"--store",
         "ФАЙЛ",
         {QStringLiteral("база вакансий (по умолчанию vacancies.sqlite в папке результатов)")}},
        {"--no-store", nullptr, {QStringLiteral("работать без базы")}},
        {"--quiet",
         nullptr,
         {QStringLiteral("не выводить строки лога (в файл лога они пишутся): в терминале —"),
          QStringLiteral("строка хода работы, иначе только ошибки и итог")}},
        {"--error-pause",
         "СЕК",
         {QStringLiteral("пауза после неудачного запроса в секундах (можно дробное),"),
          QStringLiteral("по умолчанию 15")}},
        {"--read-timeout",
         "СЕК",
         {QStringLiteral("сколько ждать данных от сайта, в секундах, по умолчанию 30")}},
        {"--rounds",
         "N",
         {QStringLiteral("сколько раз по 20 неудачных попыток одной страницы выдержать,"),
          QStringLiteral("прежде чем прекратить сбор, по умолчанию 1; 0 — не прекращать")}},
        {"--site-root",
         "URL",
         {QStringLiteral("адрес сайта (по умолчанию из board.ini рядом с программой,"),
          QStringLiteral("иначе встроенный)")}},
        {"--api-root", "URL", {QStringLiteral("адрес API сайта (так же)")}},
        {"--ca-file",
         "ФАЙЛ",
         {QStringLiteral("дополнительные доверенные сертификаты, PEM (по умолчанию — из"),
          QStringLiteral("board.ini)")}},
        {"--help", nullptr, {QStringLiteral("эта справка")}},
        {"--version", nullptr, {QStringLiteral("версия программы")}},
    };
    return options;
}

// An option's lines in the help: the flag and its value's name, then the
// help from the 27th column, on the next line when they do not fit before it.
QString HelpEntry(const char* flag, const char* valueName, const QStringList& help) {
    // Width of the flag's column. Two spaces stand before it, so the help begins after 26
    // characters, the same 26 that indent the further lines.
    constexpr qsizetype kColumn = 24;
    QString head = QLatin1String(flag);
    if (valueName)
        head += u' ' + QString::fromUtf8(valueName);
    const QString indent(kColumn + 2, u' ');
    QString text;
    qsizetype first = 0;
    // A head of up to 22 characters leaves at least two blanks before the help: "--read-timeout
    // СЕК" is 18 long and gets six. One of 23 takes a line of its own. So does an entry without
    // help, since first() must not be called on an empty list.
    if (head.size() <= kColumn - 2 && !help.isEmpty()) {
        text = QLatin1String("  ") + head.leftJustified(kColumn) + help.first() + u'\n';
        first = 1;
    } else {
        text = QLatin1String("  ") + head + u'\n';
    }
    // Begins at the second element when the first already stands beside the flag.
    for (qsizetype i = first; i < help.size(); ++i)
        text += indent + help.at(i) + u'\n';
    return text;
}

// Looks a flag up as a run option, then as a run option's file flag, then among the runner's own.
// The off flag of a run option finds the same row as its main flag, so the two are told apart here
// to print the right help. A flag found nowhere gives an empty text, and CollectUsage then prints
// nothing for it.
QString HelpOf(const char* flag) {
    if (const scraper::RunOption* option = scraper::RunOptionByFlag(QLatin1StringView(flag)))
        return option->offFlag && QLatin1StringView(option->offFlag) == QLatin1StringView(flag)
                   ? HelpEntry(option->offFlag, nullptr, option->offHelp)
                   : HelpEntry(option->flag, option->valueName, option->help);
    if (const scraper::RunOption* option = scraper::RunOptionByFileFlag(QLatin1StringView(flag)))
        return HelpEntry(option->fileFlag, "ФАЙЛ", option->fileHelp);
    for (const RunnerOption& option : RunnerOptions())
        if (QLatin1StringView(option.flag) == QLatin1StringView(flag))
            return HelpEntry(option.flag, option.valueName, option.help);
    return {};
}

// Every flag the runner takes, the hidden ones and the short help too.
QStringList KnownFlags() {
    // Neither has a row in RunnerOptions, so they are added by hand; ParseCollectOptions has
    // branches for both.
    QStringList flags = {QStringLiteral("--proxy-wait"), QStringLiteral("-h")};
    // A row may carry up to three spellings: the main flag, the one that turns it off and the one
    // that reads from a file. Those it lacks are null and must be skipped.
    for (const scraper::RunOption& option : scraper::RunOptions())
        for (const char* flag : {option.flag, option.offFlag, option.fileFlag})
            if (flag)
                flags.append(QLatin1String(flag));
    for (const RunnerOption& option : RunnerOptions())
        flags.append(QLatin1String(option.flag));
    return flags;
}

// The flag of an argument ("--keyword=x" is --keyword's), when it is one the runner takes.
bool IsKnownFlag(const QString& argument) {
    // Cuts at the first "=" only after a double dash, the same rule ParseCollectOptions splits by;
    // the two must agree. "-h=1" stays whole and is not known.
    const qsizetype eq = argument.indexOf(u'=');
    const QString name = argument.startsWith(QLatin1String("--")) && eq > 0 ? argument.left(eq) : argument;
    // Whole names are compared, so "-5" or "--card" is not taken for an option and may serve as a
    // value.
    return KnownFlags().contains(name);
}

} // namespace

// An empty path means the option was not given; that holds because ParseCollectOptions refuses a
// blank value for it.
QList<std::pair<QString, QString>> OutputsGiven(const CollectOptions& options) {
    QList<std::pair<QString, QString>> outputs;
    if (!options.employers.isEmpty())
        outputs.append({QStringLiteral("--employers"), options.employers});
    return outputs;
}

// Compares the text with the flags one by one and keeps the closest under a limit that grows with
// its length. Text without a leading dash gets no suggestion: it is more likely a stray value than
// a mistyped flag.
std::optional<QString> NearestFlag(const QString& unknown) {
    if (!unknown.startsWith(u'-'))
        return std::nullopt;
    // Listed in the help: the hidden ones are not offered.
    QStringList flags = KnownFlags();
    flags.removeAll(QStringLiteral("--proxy-wait"));
    flags.removeAll(QStringLiteral("-h"));
    // A typo in every third letter at most.
    const qsizetype letters = unknown.size() - (unknown.startsWith(QLatin1String("--")) ? 2 : 1);
    // An exclusive limit, hence the + 1. "--cars" has 4 letters: max(1, 4 / 3) + 1 = 2, so one
    // edit is accepted and "--cards" is found. "--conections" has 10: the limit is 4 and three
    // edits pass. The max keeps one edit allowed for names under three letters.
    qsizetype best = std::max<qsizetype>(1, letters / 3) + 1;
    std::optional<QString> nearest;
    for (const QString& flag : std::as_const(flags))
        if (const qsizetype distance = lib::EditDistance(unknown, flag); distance < best) {
            // The limit shrinks to the best distance so far, and as the comparison is strict, the
            // first of equally near flags stays.
            best = distance;
            nearest = flag;
        }
    return nearest;
}

// Only the flags named in the groups are printed; nothing checks them against the option tables,
// so a new option must be added to a group by hand.
QString CollectUsage() {
    // The groups and the order of the options in each.
    const QList<std::pair<QString, QList<const char*>>> groups = {
        {QStringLiteral("Поиск (по умолчанию):"),
         {"--role", "--list-roles", "--keyword", "--filter", "--period", "--employer", "--city",
          "--no-split"}},
        {QStringLiteral("Компания:"), {"--company"}},
        {QStringLiteral("Оба режима:"),
         {"--cards", "--contacts-from-description", "--no-contacts-from-description", "--new-only", "--limit",
          "--resume"}},
        {QStringLiteral("Результат:"),
         {"--dir", "--xlsx", "--employers", "--open", "--store", "--no-store", "--quiet"}},
        {QStringLiteral("Сеть:"),
         {"--proxy", "--proxy-file", "--connections", "--error-pause", "--read-timeout", "--rounds",
          "--site-root", "--api-root", "--ca-file"}},
        {QString(), {"--help", "--version"}},
    };
    QString usage =
        QStringLiteral("Использование: trudomir-collect [ПАРАМЕТРЫ]\n"
                       "Собирает вакансии с сайта, как окно программы, в файл results-ДАТА.csv.\n");
    for (const auto& [title, flags] : groups) {
        usage += u'\n';
        // The last group has no title: it is set off by the blank line alone.
        if (!title.isEmpty())
            usage += title + u'\n';
        for (const char* flag : flags)
            usage += HelpOf(flag);
    }
    // The codes 0, 1, 3 and 4 described here are those RunExitCode returns; change the two
    // together. Code 2 does not come from it.
    return usage +
           QStringLiteral(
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

// Returns the options read so far together with the error, if there is one. After an error the
// options may be half filled, so a caller must look at the error first.
CollectParse ParseCollectOptions(const QStringList& arguments) {
    CollectParse parse;
    CollectOptions& o = parse.options;
    QStringList givenWhat; // the flags of the options given that say what to collect, in order
    // The lambdas below set parse.error instead of throwing, and this condition then ends the
    // loop, so the first error is the one reported. The index is also moved by value(), which
    // takes the following argument.
    for (qsizetype i = 0; i < arguments.size() && parse.error.isEmpty(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> inlineValue;
        // Splits at the first "=" only: "--keyword=a=b" gives the name "--keyword" and the value
        // "a=b". The name without its value is what the lookups and the messages below use.
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        // Gives the value after "=", or else takes the next argument. Nothing returned means
        // parse.error is already set, so callers just skip their work.
        const auto value = [&]() -> std::optional<QString> {
            // A value after "=" is not compared with the flags: "--keyword=--cards" is the way to
            // pass text that looks like an option. It may also be empty, which is left to the
            // caller to judge.
            if (inlineValue)
                return inlineValue;
            if (i + 1 >= arguments.size()) {
                parse.error = QStringLiteral("после %1 нужно значение").arg(name);
                return std::nullopt;
            }
            // "--keyword --cards": the value was left out, the next option is no keyword.
            // "-5" is a value all the same, for its own check to judge.
            if (IsKnownFlag(arguments.at(i + 1))) {
                parse.error = QStringLiteral("после %1 нужно значение, а не параметр %2")
                                  .arg(name, arguments.at(i + 1));
                return std::nullopt;
            }
            // Steps over the value, or the loop would read it again as an option.
            return arguments.at(++i);
        };
        // An empty value would silently mean the default (or no proxy at all):
        // a script's unset variable is told, not obeyed.
        const auto nonEmpty = [&](QString& target) {
            if (const std::optional<QString> v = value()) {
                // Trimmed for the test only: the target gets the value with its blanks, and keeps
                // its old content when the value is refused.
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
        // Refuses "--quiet=1" and the like. The following argument is not looked at, so it is read
        // as an option of its own.
        const auto flag = [&](bool& target) {
            if (inlineValue)
                parse.error = QStringLiteral("параметр %1 не принимает значения").arg(name);
            target = true;
        };
        // Items of a repeatable text, after those given before.
        const auto addItems = [&](const scraper::RunOption& option, const QStringList& items) {
            // The setting is one text with an item on each line, so the new items are joined to
            // what it held: "a" and then "b", "c" become three lines. An empty old text is left
            // out, or the result would start with a blank line.
            const QString before = option.get(o.settings).toString();
            const QStringList all = (before.isEmpty() ? QStringList() : QStringList{before}) + items;
            option.set(o.settings, all.join(u'\n'));
            o.given.insert(QLatin1String(option.key));
        };
        // One item a line; every line must pass, named by its number.
        const auto itemsFromFile = [&](const scraper::RunOption& option, const QString& path) {
            // Items are gathered aside and handed over only after the last line has passed, so a
            // file with one bad line adds nothing to the settings.
            QStringList lines;
            try {
                lines = lib::enc::readTextFileLines(path);
            } catch (const lib::Failure& failure) {
                parse.error = QStringLiteral("%1: %2").arg(name, failure.text());
                return;
            }
            QStringList items;
            // Counts blank and "#" lines too, so that the n + 1 in the message is the line number
            // an editor shows.
            for (qsizetype n = 0; n < lines.size(); ++n) {
                const QString line = lib::TrimBlanks(lines.at(n));
                if (line.isEmpty() || line.startsWith(u'#'))
                    continue;
                if (const QString refusal = option.itemRefusal(line); !refusal.isEmpty()) {
                    parse.error =
                        QStringLiteral("%1 %2, строка %3: %4").arg(name, path).arg(n + 1).arg(refusal);
                    return;
                }
                items.append(line);
            }
            // A file of blank lines and "#" lines only is an error; otherwise the option would be
            // given and yet add nothing.
            if (items.isEmpty()) {
                parse.error = QStringLiteral("%1 %2: в файле нет ни одного прокси").arg(name, path);
                return;
            }
            addItems(option, items);
        };
        // A run option, as its row in the options table says.
        const auto runOption = [&](const scraper::RunOption& option) {
            // The kind decides how the value is read and checked; the setter then gets a bool,
            // text, number or list to match it.
            switch (option.kind) {
            case scraper::OptionKind::Flag: {
                // A throwaway: flag() is called here for its refusal of a value, and what gets
                // stored is decided below.
                bool given = false;
                flag(given);
                // The off flag stores false. The main flag stores what its row says, which need
                // not be true.
                option.set(o.settings, option.offFlag && name == QLatin1StringView(option.offFlag)
                                           ? false
                                           : option.flagGives);
                break;
            }
            case scraper::OptionKind::Text: {
                QString text;
                if (option.repeatable) {
                    // On a missing or blank value the break below leaves the switch before any
                    // item is checked or added.
                    nonEmpty(text);
                    if (!parse.error.isEmpty())
                        break;
                    // One value may hold several items, as the window's field does.
                    for (const QString& item : scraper::ProxyListItems(text))
                        if (const QString refusal = option.itemRefusal(item);
                            !refusal.isEmpty() && parse.error.isEmpty())
                            parse.error = name + QLatin1String(": ") + refusal;
                    // The text goes in whole, not split: the split above serves only to check its
                    // items, and the first refusal is the one kept.
                    addItems(option, {lib::TrimBlanks(text)});
                    break;
                }
                // Three rules meet here: NonEmpty refuses blanks, Digits trims and wants digits
                // alone, and under another rule the text is taken as it is, even when empty.
                if (option.textRule == scraper::TextRule::NonEmpty) {
                    nonEmpty(text);
                } else if (const std::optional<QString> v = value()) {
                    text = *v;
                    if (option.textRule == scraper::TextRule::Digits) {
                        // The trimmed text is what gets stored, while the message quotes the value
                        // as typed.
                        text = lib::TrimBlanks(*v);
                        if (!lib::AllDigits(text))
                            parse.error = QStringLiteral("%1: %2 — целое число, а не \"%3\"")
                                              .arg(name, QString::fromUtf8(option.meaning), *v);
                    }
                }
                option.set(o.settings, text);
                break;
            }
            case scraper::OptionKind::Number:
                if (const std::optional<QString> v = value()) {
                    bool ok = false;
                    const int number = v->toInt(&ok);
                    // Both ends are allowed. toInt also fails on decimals and on numbers too large
                    // for an int, so these get the same message.
                    if (!ok || number < option.min || number > option.max)
                        parse.error = QStringLiteral("%1: целое число от %2 до %3, а не \"%4\"")
                                          .arg(name)
                                          .arg(option.min)
                                          .arg(option.max)
                                          .arg(*v);
                    else
                        option.set(o.settings, number);
                }
                break;
            case scraper::OptionKind::Choice:
                if (const std::optional<QString> v = value()) {
                    // Used only as a test; the setter is handed the word, not the choice found.
                    if (scraper::ChoiceByWord(option, *v)) {
                        option.set(o.settings, *v);
                    } else {
                        QStringList words;
                        for (const scraper::OptionChoice& choice : option.choices)
                            words.append(QLatin1String(choice.word));
                        parse.error = QStringLiteral("%1: одно из %2, а не \"%3\"")
                                          .arg(name, words.join(QLatin1Char('|')), *v);
                    }
                }
                break;
            // Appends to the list already there, so a repeated option adds up instead of replacing
            // the earlier value.
            case scraper::OptionKind::Lines:
                // A line without "=" is taken whole as the code.
                if (const std::optional<QString> v = value())
                    option.set(o.settings, option.get(o.settings).toStringList() << lib::TrimBlanks(*v));
                break;
            }
            // The key records that the option was given, even with a value equal to the default;
            // the checks after the loop rely on that. File flags do not come this way: addItems
            // records their key.
            o.given.insert(QLatin1String(option.key));
            // Keeps the flag as the user spelled it, once, for the --resume message below.
            if (option.role == scraper::OptionRole::What && !givenWhat.contains(name))
                givenWhat.append(name);
        };

        // The run's table is asked first, so a flag in it would hide a branch of the same name
        // further down.
        if (const scraper::RunOption* option = scraper::RunOptionByFlag(name)) {
            runOption(*option);
        } else if (const scraper::RunOption* listed = scraper::RunOptionByFileFlag(name)) {
            QString path;
            nonEmpty(path);
            // Without this test a missing path would go on to be opened as a file, and that
            // failure would replace the real error.
            if (parse.error.isEmpty())
                itemsFromFile(*listed, path);
        } else if (name == QLatin1String("--dir")) {
            nonEmpty(o.dir);
        } else if (name == QLatin1String("--open")) {
            flag(o.open);
        } else if (name == QLatin1String("--xlsx")) {
            flag(o.xlsx);
        } else if (name == QLatin1String("--employers")) {
            nonEmpty(o.employers);
        } else if (name == QLatin1String("--site-root")) {
            nonEmpty(o.siteRoot);
        } else if (name == QLatin1String("--api-root")) {
            nonEmpty(o.apiRoot);
        } else if (name == QLatin1String("--ca-file")) {
            nonEmpty(o.caFile);
        } else if (name == QLatin1String("--error-pause")) {
            milliseconds(0, o.errorPauseMs);
        } else if (name == QLatin1String("--proxy-wait")) {
            // A thousandth of a second rounds to 1 ms, so the wait cannot become zero, while
            // --error-pause may be 0.
            milliseconds(0.001, o.proxyWaitMs);
        } else if (name == QLatin1String("--read-timeout")) {
            milliseconds(0.001, o.readTimeoutMs);
        } else if (name == QLatin1String("--rounds")) {
            if (const std::optional<QString> v = value()) {
                bool ok = false;
                const int rounds = v->toInt(&ok);
                // Zero is accepted, as it means no limit; only negative numbers and text that is
                // no int are refused.
                if (!ok || rounds < 0)
                    parse.error = QStringLiteral("--rounds: целое число от 0, а не \"%1\"").arg(*v);
                else
                    o.rounds = rounds;
            }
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
            // Does not end the loop: the arguments after it are read too, and may still bring an
            // error.
            flag(o.help);
        } else if (name == QLatin1String("--version")) {
            flag(o.version);
        } else {
            // Quotes the argument whole but searches by the name alone: for "--cars=5" the "=5"
            // would otherwise count as typos. No branch has moved the index by now, so it still
            // points at this argument.
            parse.error = QStringLiteral("неизвестный параметр \"%1\"").arg(arguments.at(i));
            if (const std::optional<QString> nearest = NearestFlag(name))
                parse.error += QStringLiteral(": может быть, %1?").arg(*nearest);
        }
    }
    // A company's number is company mode; a proxy given is a proxy used.
    if (o.given.contains(QStringLiteral("company_id")))
        o.settings.mode = scraper::Mode::Company;
    // Worked out after the loop, when --proxy and --proxy-file have both added their items; the
    // key is recorded as if the user had given it.
    o.settings.useProxy = !o.settings.proxy.isEmpty();
    if (o.settings.useProxy)
        o.given.insert(QStringLiteral("use_proxy"));
    // These checks see the whole line, and each is skipped once an error is set, so the earliest
    // one found is reported.
    if (parse.error.isEmpty() && o.resume && !givenWhat.isEmpty())
        parse.error = QStringLiteral("--resume берёт из базы, что собирать: уберите %1")
                          .arg(givenWhat.join(QStringLiteral(", ")));
    if (parse.error.isEmpty() && !o.settings.categories.isEmpty() &&
        o.settings.mode == scraper::Mode::Company)
        parse.error = QStringLiteral(
            "--role ищет по рубрикам, --company — вакансии одной компании: укажите что-то одно");
    // Asks whether --filter was given, not what it holds, so the default filter without a keyword
    // passes. A keyword of blanks counts as none.
    if (parse.error.isEmpty() && o.given.contains(QStringLiteral("filter")) &&
        lib::TrimBlanks(o.settings.keyword).isEmpty())
        parse.error = QStringLiteral("--filter говорит, где искать ключевое слово: укажите его в --keyword");
    // All three need the store: --resume reads its run from it, --new-only needs the vacancies
    // known before, and --store names its file.
    if (parse.error.isEmpty() && o.noStore && (o.resume || o.settings.onlyNew || !o.store.isEmpty()))
        parse.error = QStringLiteral("с --no-store нет базы для --resume, --new-only и --store");
    return parse;
}

} // namespace collect
