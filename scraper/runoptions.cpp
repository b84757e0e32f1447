/*
 * Builds the table of run options and looks rows up in it by key, by flag, or by the flag that
 * names a file. Each row carries a pair of accessor functions made from templates over a
 * RunSettings member, so code that walks the table can read and write a field without knowing its
 * type. Enum fields pass through the words in their own row's choices, so those accessors go back
 * to the table they are stored in. The functions that merge two RunSettings at the end are loops
 * over the rows, steered by each row's role, restored and changesDuringRun. The table is built
 * once, on first use, and stays constant after that.
 */
#include "scraper/runoptions.h"

#include "scraper/proxy.h"

#include <algorithm>

namespace scraper {

namespace {

// A field of RunSettings as its row's value, and back.
template <auto Field> QVariant Get(const RunSettings& s) {
    // The variant holds the member's own type (QString, QStringList, bool or int in the rows
    // below), which Set asks for again on the way back.
    return QVariant::fromValue(s.*Field);
}
template <auto Field> void Set(RunSettings& s, const QVariant& value) {
    using T = std::remove_reference_t<decltype(s.*Field)>;
    // A variant that does not convert to the field's type yields a default value (false, 0, an
    // empty string), and that overwrites the field. SetWord differs here: it keeps the old value
    // when it cannot use the new one.
    s.*Field = value.value<T>();
}

// An enum field as its row's word, and back; a word the row lacks leaves the
// field as it is. The row is the one these accessors serve.
template <auto Field> QVariant GetWord(const RunSettings& s);
// The row is recognised by its get pointer, so no key has to be repeated here. GetWord is declared
// ahead because the two templates refer to each other.
template <auto Field> const RunOption& RowOfChoice() {
    const std::vector<RunOption>& rows = RunOptions();
    // The result is dereferenced at once, so a field used with GetWord or SetWord must have a row
    // whose get is exactly GetWord for that field. A row with a wrapper or a lambda in its place
    // would not be found.
    return *std::find_if(rows.begin(), rows.end(),
                         [](const RunOption& o) { return o.get == &GetWord<Field>; });
}
// A value that has no choice in the row reads as an empty string. SetWord ignores that word unless
// a choice is spelled so, so copying such a value through the pair leaves the target field
// unchanged.
template <auto Field> QVariant GetWord(const RunSettings& s) {
    const OptionChoice* choice = ChoiceByValue(RowOfChoice<Field>(), static_cast<int>(s.*Field));
    return choice ? QString::fromLatin1(choice->word) : QString();
}
// The word is matched against this field's row only, and the number of the choice found is cast
// back to the enum. For the period, "week" finds int(Period::Week) and stores Period::Week, while
// "year" finds nothing and keeps the period as it was.
template <auto Field> void SetWord(RunSettings& s, const QVariant& value) {
    using T = std::remove_reference_t<decltype(s.*Field)>;
    if (const OptionChoice* choice = ChoiceByWord(RowOfChoice<Field>(), value.toString()))
        s.*Field = static_cast<T>(choice->value);
}

// Only addresses of the accessors are taken while the rows are built. Calling a word accessor from
// here would ask RunOptions() for the table that is still being initialised.
std::vector<RunOption> MakeTable() {
    using enum OptionKind;
    using enum OptionRole;
    // Designated initialisers must follow the order in which RunOption declares its members, and a
    // member left out keeps its default there: a row without .remembered is InChoices, one without
    // .restored is restored. A Choice row needs GetWord and SetWord of the same field, and its
    // controls stand in its choices. With .flagGives = false the flag turns the option off, so
    // "--no-split" gives split the value false.
    return {
        {.key = "mode",
         .kind = Choice,
         .role = What,
         .scope = Scope::Both,
         .changesDuringRun = true,
         .choices = {{"query", int(Mode::Query), "ModeKeyRadioButton"},
                     {"company", int(Mode::Company), "ModeIDRadioButton"}},
         .get = GetWord<&RunSettings::mode>,
         .set = SetWord<&RunSettings::mode>},
        {.key = "categories",
         .kind = Lines,
         .role = What,
         .scope = Scope::Query,
         .control = "CatsTree",
         .flag = "--role",
         .valueName = "КОД",
         .help = {QStringLiteral("код рубрики или специализации из каталога (--list-roles); можно"),
                  QStringLiteral("повторить (без --role — все); не вместе с --company")},
         .remembered = Remembered::OwnFile,
         .file = "selected.txt",
         .get = Get<&RunSettings::categories>,
         .set = Set<&RunSettings::categories>},
        {.key = "keyword",
         .kind = Text,
         .role = What,
         .scope = Scope::Query,
         .control = "KeyEdit",
         .flag = "--keyword",
         .valueName = "ТЕКСТ",
         .help = {QStringLiteral("ключевое слово: ищется на сайте и отсеивает вакансии без него")},
         .get = Get<&RunSettings::keyword>,
         .set = Set<&RunSettings::keyword>},
        {.key = "filter",
         .kind = Choice,
         .role = What,
         .scope = Scope::Query,
         .changesDuringRun = true,
         .flag = "--filter",
         .valueName = "title|company",
         .help = {QStringLiteral("где должно быть ключевое слово (--keyword): в названии вакансии"),
                  QStringLiteral("(title, по умолчанию) или в названии компании (company)")},
         .choices = {{"title", int(FilterField::Title), "PositionRadioButton"},
                     {"company", int(FilterField::Company), "CompanyRadioButton"}},
         .get = GetWord<&RunSettings::filter>,
         .set = SetWord<&RunSettings::filter>},
        {.key = "period",
         .kind = Choice,
         .role = What,
         .scope = Scope::Query,
         .changesDuringRun = true,
         .flag = "--period",
         .valueName = "all|day|3days|week|month",
         .help = {QStringLiteral("период публикации: всё время, сутки, 3 дня (по умолчанию),"),
                  QStringLiteral("неделя, месяц")},
         .choices = {{"all", int(Period::All), "PeriodAllRadioButton"},
                     {"day", int(Period::Day), "PeriodDayRadioButton"},
                     {"3days", int(Period::ThreeDays), "Period3DaysRadioButton"},
                     {"week", int(Period::Week), "PeriodWeekRadioButton"},
                     {"month", int(Period::Month), "PeriodMonthRadioButton"}},
         .get = GetWord<&RunSettings::period>,
         .set = SetWord<&RunSettings::period>},
        {.key = "employer",
         .kind = Choice,
         .role = What,
         .scope = Scope::Query,
         .changesDuringRun = true,
         .flag = "--employer",
         .valueName = "all|direct|agency",
         .help = {QStringLiteral("работодатель: любой (по умолчанию), прямой, кадровое агентство")},
         .choices = {{"all", int(Employer::All), "EmployerAllRadioButton"},
                     {"direct", int(Employer::Direct), "EmployerDirectRadioButton"},
                     {"agency", int(Employer::Agency), "EmployerAgencyRadioButton"}},
         .get = GetWord<&RunSettings::employer>,
         .set = SetWord<&RunSettings::employer>},
        // The window chooses the place through its lookup, not through one control.
        {.key = "city_id",
         .kind = Text,
         .role = What,
         .scope = Scope::Query,
         .flag = "--city",
         .valueName = "НАЗВАНИЕ|КОД",
         .help = {QStringLiteral("город или регион: название ищется на сайте, число — его код")},
         .textRule = TextRule::NonEmpty,
         .get = Get<&RunSettings::cityId>,
         .set = Set<&RunSettings::cityId>},
        {.key = "company_id",
         .kind = Text,
         .role = What,
         .scope = Scope::Company,
         .control = "IDEdit",
         .flag = "--company",
         .valueName = "КОД",
         .help = {QStringLiteral("вакансии одной компании по её номеру на сайте")},
         .textRule = TextRule::Digits,
         .meaning = "номер компании на сайте",
         .get = Get<&RunSettings::companyId>,
         .set = Set<&RunSettings::companyId>},
        {.key = "cards",
         .kind = Flag,
         .role = What,
         .scope = Scope::Both,
         .control = "LoadPhonesCheckBox",
         .flag = "--cards",
         .help = {QStringLiteral("открывать карточку каждой вакансии: контакт, e-mail, телефоны")},
         .get = Get<&RunSettings::cards>,
         .set = Set<&RunSettings::cards>},
        {.key = "new_only",
         .kind = Flag,
         .role = What,
         .scope = Scope::Both,
         .control = "OnlyNewCheckBox",
         .flag = "--new-only",
         .help = {QStringLiteral("пропускать вакансии, собранные прежними запусками (без карточки"),
                  QStringLiteral("и без строки в файле)")},
         .file = "newonly.txt",
         .get = Get<&RunSettings::onlyNew>,
         .set = Set<&RunSettings::onlyNew>},
        {.key = "split",
         .kind = Flag,
         .role = What,
         .scope = Scope::Query,
         .control = "SplitCheckBox",
         .flag = "--no-split",
         .flagGives = false,
         .help = {QStringLiteral("не делить запрос, нашедший больше, чем сайт отдаёт (9975), на"),
                  QStringLiteral("подзапросы: собрать только первые 9975")},
         .get = Get<&RunSettings::split>,
         .set = Set<&RunSettings::split>},
        {.key = "contacts_from_description",
         .kind = Flag,
         .role = What,
         .scope = Scope::Both,
         .control = "ContactsCheckBox",
         .flag = "--contacts-from-description",
         .help = {QStringLiteral("искать телефоны и e-mail и в тексте описания вакансии (по умолчанию)")},
         .offFlag = "--no-contacts-from-description",
         .offHelp = {QStringLiteral("не искать контакты в описании: только из карточки")},
         .get = Get<&RunSettings::contactsFromDescription>,
         .set = Set<&RunSettings::contactsFromDescription>},
        {.key = "vacancy_limit",
         .kind = Number,
         .role = How,
         .scope = Scope::Both,
         .flag = "--limit",
         .valueName = "N",
         .help = {QStringLiteral("закончить сбор, собрав N вакансий (0 — без предела, по умолчанию);"),
                  QStringLiteral("продолженный сбор считает и собранные до перерыва")},
         .min = 0,
         .max = kMaxLimit,
         .remembered = Remembered::No,
         .get = Get<&RunSettings::limit>,
         .set = Set<&RunSettings::limit>},
        {.key = "connections",
         .kind = Number,
         .role = How,
         .scope = Scope::Both,
         .control = "ConnectionsSpinBox",
         .flag = "--connections",
         .valueName = "N",
         .help = {QStringLiteral("запросов одновременно, от 1 до 8, по умолчанию 4")},
         .min = 1,
         .max = kMaxConnections,
         .file = "connections.txt",
         .get = Get<&RunSettings::connections>,
         .set = Set<&RunSettings::connections>},
        // Ticked on the command line by giving a proxy; a resumed run goes with the proxy set now.
        {.key = "use_proxy",
         .kind = Flag,
         .role = How,
         .scope = Scope::Both,
         .control = "UseProxyCheckBox",
         .restored = false,
         .file = "useproxy.txt",
         .get = Get<&RunSettings::useProxy>,
         .set = Set<&RunSettings::useProxy>},
        {.key = "proxy",
         .kind = Text,
         .role = How,
         .scope = Scope::Both,
         .control = "ProxyEdit",
         .flag = "--proxy",
         .valueName = "ХОСТ:ПОРТ",
         .help = {QStringLiteral("через HTTP-прокси; с логином — ЛОГИН:ПАРОЛЬ@ХОСТ:ПОРТ,"),
                  QStringLiteral("SOCKS-прокси — socks5://ХОСТ:ПОРТ, свой адрес — напрямую;"),
                  QStringLiteral("можно повторить: запросы идут через исправные по очереди")},
         .textRule = TextRule::NonEmpty,
         .repeatable = true,
         .fileFlag = "--proxy-file",
         .fileHelp = {QStringLiteral("прокси из файла, по одному в строке (пустые строки и строки"),
                      QStringLiteral("с # пропускаются)")},
         .itemRefusal = ProxyItemRefusal,
         .secret = true,
         .restored = false,
         .remembered = Remembered::OwnFile,
         .file = "proxy.txt",
         .get = Get<&RunSettings::proxy>,
         .set = Set<&RunSettings::proxy>},
    };
}

} // namespace

// The returned reference and the row pointers that the lookups below hand out stay usable between
// calls, because the vector is const and is not rebuilt.
const std::vector<RunOption>& RunOptions() {
    // A local static is initialised on the first call, and the language makes other threads that
    // arrive meanwhile wait until it is complete.
    static const std::vector<RunOption> table = MakeTable();
    return table;
}

// The comparison is exact and case-sensitive: "city_id" finds its row, "City_ID" gives null.
const RunOption* RunOptionByKey(QAnyStringView key) {
    const std::vector<RunOption>& rows = RunOptions();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const RunOption& o) {
        return QAnyStringView::equal(QLatin1StringView(o.key), key);
    });
    return row == rows.end() ? nullptr : &*row;
}

// Both flags of an option lead to the same row, so the caller has to compare again to learn which
// was given: "--contacts-from-description" and its "--no-" form return one pointer. A file flag
// such as "--proxy-file" is not matched here.
const RunOption* RunOptionByFlag(QAnyStringView flag) {
    const std::vector<RunOption>& rows = RunOptions();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const RunOption& o) {
        // Rows such as "mode" and "use_proxy" have no flag. The null tests keep them out of the
        // comparison, where a null pointer would act as an empty string and match an empty
        // argument.
        return (o.flag && QAnyStringView::equal(QLatin1StringView(o.flag), flag)) ||
               (o.offFlag && QAnyStringView::equal(QLatin1StringView(o.offFlag), flag));
    });
    return row == rows.end() ? nullptr : &*row;
}

// A row is returned only for the flag that names a file of items: "--proxy-file" gives the "proxy"
// row, while "--proxy" gives null here and is found by RunOptionByFlag.
const RunOption* RunOptionByFileFlag(QAnyStringView flag) {
    const std::vector<RunOption>& rows = RunOptions();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const RunOption& o) {
        return o.fileFlag && QAnyStringView::equal(QLatin1StringView(o.fileFlag), flag);
    });
    return row == rows.end() ? nullptr : &*row;
}

// Words are unique only within a row, so the row has to be known first: "company" is a choice of
// both "mode" and "filter", and "all" of both "period" and "employer". The pointer leads into
// option.choices and lives no longer than the option passed in.
const OptionChoice* ChoiceByWord(const RunOption& option, QStringView word) {
    const auto choice =
        std::find_if(option.choices.begin(), option.choices.end(),
                     [&](const OptionChoice& c) { return QLatin1StringView(c.word) == word; });
    return choice == option.choices.end() ? nullptr : &*choice;
}

// The number means something only together with its row: 1 is Company for "mode" but Day for
// "period". As with ChoiceByWord, the pointer depends on the option staying alive.
const OptionChoice* ChoiceByValue(const RunOption& option, int value) {
    const auto choice = std::find_if(option.choices.begin(), option.choices.end(),
                                     [&](const OptionChoice& c) { return c.value == value; });
    return choice == option.choices.end() ? nullptr : &*choice;
}

QVariant StoredValue(const RunOption& option, const RunSettings& settings) {
    const QVariant value = option.get(settings);
    // A secret value is read as a string, so a row marked secret has to hold text. What comes back
    // for it is meant for display, and the "proxy" row is therefore also marked not restored.
    return option.secret ? QVariant(ShownProxy(value.toString())) : value;
}

// Starts from the stored settings and overwrites single fields from now. With 4 connections stored
// and 8 set now, the result is 8 if givenAnew holds "connections" and 4 if not. A key of a What
// option in givenAnew has no effect: a new "keyword" is passed over without a word, so refusing it
// is up to the caller.
RunSettings ResumedSettings(const RunSettings& stored, const RunSettings& now,
                            const QSet<QString>& givenAnew) {
    RunSettings resumed = stored;
    // An option that is not restored is taken from now whatever its role and whether or not it was
    // given anew, which covers "use_proxy" and "proxy". Without that test a resumed run would use
    // the display form of the proxy as its address.
    for (const RunOption& option : RunOptions())
        if (!option.restored ||
            (option.role == OptionRole::How && givenAnew.contains(QLatin1StringView(option.key))))
            option.set(resumed, option.get(now));
    return resumed;
}

// The rows marked changesDuringRun are "mode", "filter", "period" and "employer". If the user
// changes both the keyword and the filter, the result has the new filter and the running keyword.
// Neither argument is modified, so the caller has to put the result into use.
RunSettings FollowedDuringRun(const RunSettings& running, const RunSettings& now) {
    RunSettings followed = running;
    for (const RunOption& option : RunOptions())
        if (option.changesDuringRun)
            option.set(followed, option.get(now));
    return followed;
}

// The accessor reads from a whole RunSettings, so a temporary one carries the value. This keeps
// the spelling in the table alone: Period::ThreeDays gives "3days", and a value without a choice
// gives an empty string.
QString PeriodWord(Period period) {
    RunSettings s;
    s.period = period;
    return GetWord<&RunSettings::period>(s).toString();
}

// Works through the "employer" row as PeriodWord does through its own, so Employer::Agency gives
// "agency" and a word changed in the table changes here too.
QString EmployerWord(Employer employer) {
    RunSettings s;
    s.employer = employer;
    return GetWord<&RunSettings::employer>(s).toString();
}

} // namespace scraper
