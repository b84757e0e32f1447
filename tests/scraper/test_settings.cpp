// The options table walked row by row: every row reads and writes its own
// field of the run's settings and no other, every field has a row, the
// choices' words name the enums' values, and a resumed run takes what to
// collect from the store and how as the rows say.
#include "scraper/runoptions.h"
#include "scraper/runsettings.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QMetaType>

#include <map>
#include <ostream>
#include <set>
#include <string>

namespace scraper {

// A mismatch shows every option by its key.
inline void PrintTo(const RunSettings& settings, std::ostream* os) {
    for (const RunOption& option : RunOptions()) {
        const QVariant value = option.get(settings);
        *os << "\n  " << option.key << '='
            << (option.kind == OptionKind::Lines ? value.toStringList().join(u'|') : value.toString())
                   .toStdString();
    }
}

} // namespace scraper

using namespace scraper;

namespace {

// How many fields an aggregate has: the most initializers it takes.
struct AnyField {
    template <class T> operator T() const;
};
template <class T, class... Fields> constexpr std::size_t FieldCount() {
    if constexpr (requires { T{Fields{}..., AnyField{}}; })
        return FieldCount<T, Fields..., AnyField>();
    else
        return sizeof...(Fields);
}

// A value other than the default for every row, by key.
const std::map<std::string, QVariant>& Samples() {
    static const std::map<std::string, QVariant> samples = {
        {"mode", QStringLiteral("company")},
        {"categories", QStringList{QStringLiteral("Продажи=5"), QStringLiteral("17")}},
        {"keyword", QStringLiteral(" кассир ")},
        {"filter", QStringLiteral("company")},
        {"period", QStringLiteral("week")},
        {"employer", QStringLiteral("agency")},
        {"city_id", QStringLiteral("77")},
        {"company_id", QStringLiteral("12345")},
        {"cards", true},
        {"new_only", true},
        {"split", false},
        {"contacts_from_description", false},
        {"vacancy_limit", 250},
        {"connections", 7},
        {"use_proxy", true},
        {"proxy", QStringLiteral("ivan:secret@10.0.0.1:3128")},
    };
    return samples;
}

// What setting every sample gives, written out field by field.
RunSettings SampleSettings() {
    RunSettings s;
    s.mode = Mode::Company;
    s.categories = {QStringLiteral("Продажи=5"), QStringLiteral("17")};
    s.cityId = QStringLiteral("77");
    s.keyword = QStringLiteral(" кассир ");
    s.filter = FilterField::Company;
    s.period = Period::Week;
    s.employer = Employer::Agency;
    s.companyId = QStringLiteral("12345");
    s.cards = true;
    s.connections = 7;
    s.onlyNew = true;
    s.useProxy = true;
    s.proxy = QStringLiteral("ivan:secret@10.0.0.1:3128");
    s.limit = 250;
    s.split = false;
    s.contactsFromDescription = false;
    return s;
}

// Another value again in every field, as a user might give it now.
RunSettings OtherSettings() {
    RunSettings s;
    s.categories = {QStringLiteral("3")};
    s.cityId = QStringLiteral("2");
    s.keyword = QStringLiteral("бухгалтер");
    s.period = Period::Day;
    s.employer = Employer::Direct;
    s.companyId = QStringLiteral("9");
    s.connections = 2;
    s.proxy = QStringLiteral("10.0.0.2:8080");
    s.limit = 30;
    return s;
}

QMetaType TypeOf(OptionKind kind) {
    switch (kind) {
    case OptionKind::Text:
    case OptionKind::Choice:
        return QMetaType::fromType<QString>();
    case OptionKind::Flag:
        return QMetaType::fromType<bool>();
    case OptionKind::Number:
        return QMetaType::fromType<int>();
    case OptionKind::Lines:
        return QMetaType::fromType<QStringList>();
    }
    return {};
}

// Each row's value is of its kind's type, reads back what was set, and
// setting it changes no other row's value.
TEST(RunOptionsTable, everyRowSetsAndReadsItsOwnFieldAndNoOther) {
    const RunSettings defaults;
    std::set<std::string> keys, flags;
    for (const RunOption& option : RunOptions()) {
        SCOPED_TRACE(option.key);
        EXPECT_TRUE(keys.insert(option.key).second) << "a key twice";
        if (option.flag) {
            EXPECT_TRUE(flags.insert(option.flag).second) << "a flag twice";
            EXPECT_EQ(RunOptionByFlag(QLatin1StringView(option.flag)), &option);
        }
        if (option.offFlag) {
            EXPECT_EQ(option.kind, OptionKind::Flag);
            EXPECT_TRUE(flags.insert(option.offFlag).second) << "a flag twice";
            EXPECT_EQ(RunOptionByFlag(QLatin1StringView(option.offFlag)), &option);
        }
        EXPECT_EQ(RunOptionByKey(QLatin1StringView(option.key)), &option);
        const auto sample = Samples().find(option.key);
        ASSERT_NE(sample, Samples().end()) << "a row without a sample value";
        const QVariant value = sample->second;
        EXPECT_EQ(option.get(defaults).metaType(), TypeOf(option.kind));
        ASSERT_EQ(value.metaType(), TypeOf(option.kind));
        ASSERT_NE(value, option.get(defaults));
        if (option.kind == OptionKind::Number) {
            EXPECT_GE(value.toInt(), option.min);
            EXPECT_LE(value.toInt(), option.max);
        }

        RunSettings s;
        option.set(s, value);
        EXPECT_EQ(option.get(s), value);
        for (const RunOption& other : RunOptions())
            if (&other != &option) {
                EXPECT_EQ(other.get(s), other.get(defaults)) << "also sets " << other.key;
            }
    }
    EXPECT_EQ(RunOptionByKey(u"nothing"), nullptr);
    EXPECT_EQ(RunOptionByFlag(u"--nothing"), nullptr);
}

// A field without a row would keep its default here, and one with two rows
// would leave another without.
TEST(RunOptionsTable, everyFieldOfTheSettingsHasExactlyOneRow) {
    EXPECT_EQ(FieldCount<RunSettings>(), RunOptions().size());
    RunSettings s;
    for (const RunOption& option : RunOptions())
        option.set(s, Samples().at(option.key));
    EXPECT_EQ(s, SampleSettings());

    // Every field of the samples differs from its default, so none is left out above.
    const RunSettings d;
    const RunSettings e = SampleSettings();
    EXPECT_NE(e.mode, d.mode);
    EXPECT_NE(e.categories, d.categories);
    EXPECT_NE(e.cityId, d.cityId);
    EXPECT_NE(e.keyword, d.keyword);
    EXPECT_NE(e.filter, d.filter);
    EXPECT_NE(e.period, d.period);
    EXPECT_NE(e.employer, d.employer);
    EXPECT_NE(e.companyId, d.companyId);
    EXPECT_NE(e.cards, d.cards);
    EXPECT_NE(e.connections, d.connections);
    EXPECT_NE(e.onlyNew, d.onlyNew);
    EXPECT_NE(e.useProxy, d.useProxy);
    EXPECT_NE(e.proxy, d.proxy);
    EXPECT_NE(e.limit, d.limit);
    EXPECT_NE(e.split, d.split);
}

// Each word names one value of its enum, both ways, and sets the field to it;
// a word the row lacks leaves the field as it was.
TEST(RunOptionsTable, choiceWordsNameTheEnumsValues) {
    struct Case {
        const char* key;
        const char* word;
        int value;
        int (*field)(const RunSettings&);
    };
    const auto mode = [](const RunSettings& s) { return int(s.mode); };
    const auto filter = [](const RunSettings& s) { return int(s.filter); };
    const auto period = [](const RunSettings& s) { return int(s.period); };
    const auto employer = [](const RunSettings& s) { return int(s.employer); };
    const Case cases[] = {
        {"mode", "query", int(Mode::Query), mode},
        {"mode", "company", int(Mode::Company), mode},
        {"filter", "title", int(FilterField::Title), filter},
        {"filter", "company", int(FilterField::Company), filter},
        {"period", "all", int(Period::All), period},
        {"period", "day", int(Period::Day), period},
        {"period", "3days", int(Period::ThreeDays), period},
        {"period", "week", int(Period::Week), period},
        {"period", "month", int(Period::Month), period},
        {"employer", "all", int(Employer::All), employer},
        {"employer", "direct", int(Employer::Direct), employer},
        {"employer", "agency", int(Employer::Agency), employer},
    };
    std::map<std::string, std::size_t> words;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.word);
        ++words[c.key];
        const RunOption* option = RunOptionByKey(QLatin1StringView(c.key));
        ASSERT_NE(option, nullptr);
        const QString word = QString::fromLatin1(c.word);
        const OptionChoice* byWord = ChoiceByWord(*option, word);
        ASSERT_NE(byWord, nullptr);
        EXPECT_EQ(byWord->value, c.value);
        EXPECT_EQ(ChoiceByValue(*option, c.value), byWord);

        // From every other value of the enum.
        for (const OptionChoice& from : option->choices) {
            RunSettings s;
            option->set(s, QString::fromLatin1(from.word));
            option->set(s, word);
            EXPECT_EQ(c.field(s), c.value);
            EXPECT_EQ(option->get(s), QVariant(word));
            option->set(s, QStringLiteral("fortnight"));
            EXPECT_EQ(c.field(s), c.value);
        }
    }
    for (const RunOption& option : RunOptions()) {
        SCOPED_TRACE(option.key);
        EXPECT_EQ(option.choices.size(), option.kind == OptionKind::Choice ? words[option.key] : 0u);
    }
}

TEST(RunOptionsTable, periodAndEmployerWords) {
    const std::pair<Period, const char*> periods[] = {
        {Period::All, "all"},   {Period::Day, "day"},     {Period::ThreeDays, "3days"},
        {Period::Week, "week"}, {Period::Month, "month"},
    };
    for (const auto& [period, word] : periods)
        EXPECT_EQ(PeriodWord(period), word);
    const std::pair<Employer, const char*> employers[] = {
        {Employer::All, "all"}, {Employer::Direct, "direct"}, {Employer::Agency, "agency"}};
    for (const auto& [employer, word] : employers)
        EXPECT_EQ(EmployerWord(employer), word);
}

// The store shows a proxy's password hidden and keeps every other value as it is.
TEST(RunOptionsTable, theStoredValueHidesOnlyAPassword) {
    const RunSettings s = SampleSettings();
    for (const RunOption& option : RunOptions()) {
        SCOPED_TRACE(option.key);
        if (option.secret)
            EXPECT_EQ(StoredValue(option, s), QVariant(QStringLiteral("ivan:***@10.0.0.1:3128")));
        else
            EXPECT_EQ(StoredValue(option, s), option.get(s));
    }
}

// What to collect is always the stored run's; how, the stored run's unless
// given anew; the proxy always as set now, since the store keeps no password.
TEST(ResumedRun, whatAsStoredHowAsStoredUnlessGivenAnewProxyAsNow) {
    const RunSettings stored = SampleSettings();
    const RunSettings now = OtherSettings();
    const auto proxyNow = [&](RunSettings s) {
        s.useProxy = now.useProxy;
        s.proxy = now.proxy;
        return s;
    };
    const struct {
        const char* name;
        QSet<QString> givenAnew;
        RunSettings expected;
    } cases[] = {
        {"nothingGivenAnew", {}, proxyNow(stored)},
        {"whatCannotBeGivenAnew",
         {QStringLiteral("keyword"), QStringLiteral("mode"), QStringLiteral("categories"),
          QStringLiteral("city_id"), QStringLiteral("period")},
         proxyNow(stored)},
        {"connectionsGivenAnew",
         {QStringLiteral("connections")},
         [&] {
             RunSettings s = proxyNow(stored);
             s.connections = now.connections;
             return s;
         }()},
        {"everyHowGivenAnew",
         {QStringLiteral("connections"), QStringLiteral("vacancy_limit")},
         [&] {
             RunSettings s = proxyNow(stored);
             s.connections = now.connections;
             s.limit = now.limit;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResumedSettings(stored, now, c.givenAnew), c.expected);
    }
}

} // namespace
