#include "scraper/runoptions.h"

#include "scraper/proxy.h"

#include <algorithm>

namespace scraper {

namespace {

// A field of RunSettings as its row's value, and back.
template <auto Field> QVariant Get(const RunSettings& s) {
    return QVariant::fromValue(s.*Field);
}
template <auto Field> void Set(RunSettings& s, const QVariant& value) {
    using T = std::remove_reference_t<decltype(s.*Field)>;
    s.*Field = value.value<T>();
}

// An enum field as its row's word, and back; a word the row lacks leaves the field as it is.
const RunOption& RowOf(const char* key) {
    return *RunOptionByKey(key);
}
template <auto Field> QVariant GetWord(const RunSettings& s, const char* key) {
    const OptionChoice* choice = ChoiceByValue(RowOf(key), static_cast<int>(s.*Field));
    return choice ? QString::fromLatin1(choice->word) : QString();
}
template <auto Field> void SetWord(RunSettings& s, const QVariant& value, const char* key) {
    using T = std::remove_reference_t<decltype(s.*Field)>;
    if (const OptionChoice* choice = ChoiceByWord(RowOf(key), value.toString()))
        s.*Field = static_cast<T>(choice->value);
}

#define CHOICE_ACCESS(field, key)                                                                            \
    [](const RunSettings& s) { return GetWord<&RunSettings::field>(s, key); },                               \
        [](RunSettings& s, const QVariant& v) { SetWord<&RunSettings::field>(s, v, key); }

std::vector<RunOption> MakeTable() {
    std::vector<RunOption> rows;
    {
        RunOption o{
            "mode", OptionKind::Choice, OptionRole::What, Scope::Both, true, nullptr, nullptr, nullptr, {}};
        o.choices = {{"query", int(Mode::Query), "ModeKeyRadioButton"},
                     {"company", int(Mode::Company), "ModeIDRadioButton"}};
        std::tie(o.get, o.set) = std::pair{CHOICE_ACCESS(mode, "mode")};
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"categories",
                    OptionKind::Lines,
                    OptionRole::What,
                    Scope::Query,
                    false,
                    "CatsTree",
                    "--role",
                    "КОД",
                    {QStringLiteral("код рубрики или специализации из каталога (--list-roles); можно"),
                     QStringLiteral("повторить (без --role — все); не вместе с --company")}};
        o.remembered = "selected.txt";
        o.get = Get<&RunSettings::categories>;
        o.set = Set<&RunSettings::categories>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"keyword",
                    OptionKind::Text,
                    OptionRole::What,
                    Scope::Query,
                    false,
                    "KeyEdit",
                    "--keyword",
                    "ТЕКСТ",
                    {QStringLiteral("ключевое слово: ищется на сайте и отсеивает вакансии без него")}};
        o.get = Get<&RunSettings::keyword>;
        o.set = Set<&RunSettings::keyword>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"filter",
                    OptionKind::Choice,
                    OptionRole::What,
                    Scope::Query,
                    true,
                    nullptr,
                    "--filter",
                    "title|company",
                    {QStringLiteral("где должно быть ключевое слово (--keyword): в названии вакансии"),
                     QStringLiteral("(title, по умолчанию) или в названии компании (company)")}};
        o.choices = {{"title", int(FilterField::Title), "PositionRadioButton"},
                     {"company", int(FilterField::Company), "CompanyRadioButton"}};
        std::tie(o.get, o.set) = std::pair{CHOICE_ACCESS(filter, "filter")};
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"period",
                    OptionKind::Choice,
                    OptionRole::What,
                    Scope::Query,
                    true,
                    nullptr,
                    "--period",
                    "all|day|3days|week|month",
                    {QStringLiteral("период публикации: всё время, сутки, 3 дня (по умолчанию),"),
                     QStringLiteral("неделя, месяц")}};
        o.choices = {{"all", int(Period::All), "PeriodAllRadioButton"},
                     {"day", int(Period::Day), "PeriodDayRadioButton"},
                     {"3days", int(Period::ThreeDays), "Period3DaysRadioButton"},
                     {"week", int(Period::Week), "PeriodWeekRadioButton"},
                     {"month", int(Period::Month), "PeriodMonthRadioButton"}};
        std::tie(o.get, o.set) = std::pair{CHOICE_ACCESS(period, "period")};
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"employer",
                    OptionKind::Choice,
                    OptionRole::What,
                    Scope::Query,
                    true,
                    nullptr,
                    "--employer",
                    "all|direct|agency",
                    {QStringLiteral("работодатель: любой (по умолчанию), прямой, кадровое агентство")}};
        o.choices = {{"all", int(Employer::All), "EmployerAllRadioButton"},
                     {"direct", int(Employer::Direct), "EmployerDirectRadioButton"},
                     {"agency", int(Employer::Agency), "EmployerAgencyRadioButton"}};
        std::tie(o.get, o.set) = std::pair{CHOICE_ACCESS(employer, "employer")};
        rows.push_back(std::move(o));
    }
    {
        // The window chooses the place through its lookup, not through one control.
        RunOption o{"city_id",
                    OptionKind::Text,
                    OptionRole::What,
                    Scope::Query,
                    false,
                    nullptr,
                    "--city",
                    "НАЗВАНИЕ|КОД",
                    {QStringLiteral("город или регион: название ищется на сайте, число — его код")}};
        o.textRule = TextRule::NonEmpty;
        o.get = Get<&RunSettings::cityId>;
        o.set = Set<&RunSettings::cityId>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"company_id",
                    OptionKind::Text,
                    OptionRole::What,
                    Scope::Company,
                    false,
                    "IDEdit",
                    "--company",
                    "КОД",
                    {QStringLiteral("вакансии одной компании по её номеру на сайте")}};
        o.textRule = TextRule::Digits;
        o.meaning = "номер компании на сайте";
        o.get = Get<&RunSettings::companyId>;
        o.set = Set<&RunSettings::companyId>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"cards",
                    OptionKind::Flag,
                    OptionRole::What,
                    Scope::Both,
                    false,
                    "LoadPhonesCheckBox",
                    "--cards",
                    nullptr,
                    {QStringLiteral("открывать карточку каждой вакансии: контакт, e-mail, телефоны")}};
        o.get = Get<&RunSettings::cards>;
        o.set = Set<&RunSettings::cards>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"new_only",
                    OptionKind::Flag,
                    OptionRole::What,
                    Scope::Both,
                    false,
                    "OnlyNewCheckBox",
                    "--new-only",
                    nullptr,
                    {QStringLiteral("пропускать вакансии, собранные прежними запусками (без карточки"),
                     QStringLiteral("и без строки в файле)")}};
        o.remembered = "newonly.txt";
        o.get = Get<&RunSettings::onlyNew>;
        o.set = Set<&RunSettings::onlyNew>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"vacancy_limit",
                    OptionKind::Number,
                    OptionRole::How,
                    Scope::Both,
                    false,
                    nullptr,
                    "--limit",
                    "N",
                    {QStringLiteral("закончить сбор, собрав N вакансий (0 — без предела, по умолчанию);"),
                     QStringLiteral("продолженный сбор считает и собранные до перерыва")}};
        o.min = 0;
        o.max = kMaxLimit;
        o.get = Get<&RunSettings::limit>;
        o.set = Set<&RunSettings::limit>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"connections",
                    OptionKind::Number,
                    OptionRole::How,
                    Scope::Both,
                    false,
                    "ConnectionsSpinBox",
                    "--connections",
                    "N",
                    {QStringLiteral("запросов одновременно, от 1 до 8, по умолчанию 4")}};
        o.min = 1;
        o.max = kMaxConnections;
        o.remembered = "connections.txt";
        o.get = Get<&RunSettings::connections>;
        o.set = Set<&RunSettings::connections>;
        rows.push_back(std::move(o));
    }
    {
        // Ticked on the command line by giving a proxy; a resumed run goes with the proxy set now.
        RunOption o{"use_proxy",        OptionKind::Flag, OptionRole::How, Scope::Both, false,
                    "UseProxyCheckBox", nullptr,          nullptr,         {}};
        o.restored = false;
        o.remembered = "useproxy.txt";
        o.get = Get<&RunSettings::useProxy>;
        o.set = Set<&RunSettings::useProxy>;
        rows.push_back(std::move(o));
    }
    {
        RunOption o{"proxy",
                    OptionKind::Text,
                    OptionRole::How,
                    Scope::Both,
                    false,
                    "ProxyEdit",
                    "--proxy",
                    "ХОСТ:ПОРТ",
                    {QStringLiteral("через HTTP-прокси; с логином — ЛОГИН:ПАРОЛЬ@ХОСТ:ПОРТ,"),
                     QStringLiteral("SOCKS-прокси — socks5://ХОСТ:ПОРТ")}};
        o.textRule = TextRule::NonEmpty;
        o.secret = true;
        o.restored = false;
        o.remembered = "proxy.txt";
        o.get = Get<&RunSettings::proxy>;
        o.set = Set<&RunSettings::proxy>;
        rows.push_back(std::move(o));
    }
    return rows;
}

#undef CHOICE_ACCESS

} // namespace

const std::vector<RunOption>& RunOptions() {
    static const std::vector<RunOption> table = MakeTable();
    return table;
}

const RunOption* RunOptionByKey(QAnyStringView key) {
    const std::vector<RunOption>& rows = RunOptions();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const RunOption& o) {
        return QAnyStringView::equal(QLatin1StringView(o.key), key);
    });
    return row == rows.end() ? nullptr : &*row;
}

const RunOption* RunOptionByFlag(QAnyStringView flag) {
    const std::vector<RunOption>& rows = RunOptions();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const RunOption& o) {
        return o.flag && QAnyStringView::equal(QLatin1StringView(o.flag), flag);
    });
    return row == rows.end() ? nullptr : &*row;
}

const OptionChoice* ChoiceByWord(const RunOption& option, QStringView word) {
    const auto choice =
        std::find_if(option.choices.begin(), option.choices.end(),
                     [&](const OptionChoice& c) { return QLatin1StringView(c.word) == word; });
    return choice == option.choices.end() ? nullptr : &*choice;
}

const OptionChoice* ChoiceByValue(const RunOption& option, int value) {
    const auto choice = std::find_if(option.choices.begin(), option.choices.end(),
                                     [&](const OptionChoice& c) { return c.value == value; });
    return choice == option.choices.end() ? nullptr : &*choice;
}

QVariant StoredValue(const RunOption& option, const RunSettings& settings) {
    const QVariant value = option.get(settings);
    return option.secret ? QVariant(ShownProxy(value.toString())) : value;
}

RunSettings ResumedSettings(const RunSettings& stored, const RunSettings& now,
                            const QSet<QString>& givenAnew) {
    RunSettings resumed = stored;
    for (const RunOption& option : RunOptions())
        if (!option.restored ||
            (option.role == OptionRole::How && givenAnew.contains(QLatin1StringView(option.key))))
            option.set(resumed, option.get(now));
    return resumed;
}

RunSettings FollowedDuringRun(const RunSettings& running, const RunSettings& now) {
    RunSettings followed = running;
    for (const RunOption& option : RunOptions())
        if (option.changesDuringRun)
            option.set(followed, option.get(now));
    return followed;
}

QString PeriodWord(Period period) {
    RunSettings s;
    s.period = period;
    return GetWord<&RunSettings::period>(s, "period").toString();
}

QString EmployerWord(Employer employer) {
    RunSettings s;
    s.employer = employer;
    return GetWord<&RunSettings::employer>(s, "employer").toString();
}

} // namespace scraper
