// The city lookup's pure half: the request's address, the places of an answer
// and the choice of one place for a name typed whole.
#include "scraper/citylookup.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace scraper {

void PrintTo(const CityItem& item, std::ostream* os) {
    *os << item.name.toStdString() << " (" << item.id.toStdString() << ')';
}

} // namespace scraper

using namespace scraper;

namespace {

TEST(GeoLookup, addressAndAnswer) {
    EXPECT_EQ(GeoLookupUrl(QStringLiteral("https://api.test"), QStringLiteral("Нов г")),
              QStringLiteral("https://api.test/v1/geo?q=%D0%9D%D0%BE%D0%B2%20%D0%B3"
                             "&level=city%2Cregion%2Ccountry&rubric_filter_mode=new"));
    const QList<CityItem> places = ParseGeoAnswer(QStringLiteral(
        R"({"geo": [{"id": 4, "name": "Новосибирск"}, {"id": "1004", "name": "Новосибирская область"}]})"));
    EXPECT_EQ(places, (QList<CityItem>{{"Новосибирск", "4"}, {"Новосибирская область", "1004"}}));
    EXPECT_TRUE(ParseGeoAnswer(QStringLiteral("<html>")).isEmpty());
    EXPECT_TRUE(ParseGeoAnswer(QStringLiteral(R"({"places": []})")).isEmpty());
}

TEST(ChooseCity, oneEqualNameOrOneResultChoosesSeveralOrNoneDoNot) {
    const CityItem krasnodar{QStringLiteral("Краснодар"), QStringLiteral("7")};
    const CityItem kray{QStringLiteral("Краснодарский край"), QStringLiteral("1007")};
    const CityItem orel{QStringLiteral("Орёл"), QStringLiteral("17")};
    const CityItem nn{QStringLiteral("Нижний Новгород"), QStringLiteral("6")};
    const CityItem nt{QStringLiteral("Нижний Тагил"), QStringLiteral("29")};
    const CityItem city{QStringLiteral("Троицк"), QStringLiteral("50")};
    const CityItem sameName{QStringLiteral("Троицк"), QStringLiteral("51")};
    using Kind = CityChoice::Kind;
    const struct {
        const char* name;
        QList<CityItem> places;
        Kind kind;
        CityItem place;
        QList<CityItem> candidates;
    } cases[] = {
        {"Краснодар", {krasnodar, kray}, Kind::Chosen, krasnodar, {}},
        // Any letter case, blanks around, ё typed as е and е as ё.
        {"  кРАСНОДАР ", {kray, krasnodar}, Kind::Chosen, krasnodar, {}},
        {"Орел", {orel}, Kind::Chosen, orel, {}},
        {"ОРЁЛ",
         {CityItem{QStringLiteral("Орел"), QStringLiteral("17")}},
         Kind::Chosen,
         CityItem{QStringLiteral("Орел"), QStringLiteral("17")},
         {}},
        // A single place found is the one meant, its name equal or not.
        {"Новгород", {nn}, Kind::Chosen, nn, {}},
        {"Нижний", {nn, nt}, Kind::Several, {}, {nn, nt}},
        // Two places of the same name: the user picks by code.
        {"Троицк", {city, sameName, kray}, Kind::Several, {}, {city, sameName}},
        {"Краснодарск", {kray}, Kind::Chosen, kray, {}},
        {"Нигде", {}, Kind::None, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CityChoice choice = ChooseCity(QString::fromUtf8(c.name), c.places);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.place, c.place);
        EXPECT_EQ(choice.candidates, c.candidates);
    }
}

} // namespace
