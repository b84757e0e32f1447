// The employers of a run: one row each, what it gathers from the vacancies
// and the order the rows come in.
#include "output/employers.h"

#include "tests/support/employer_rows.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace output {

void PrintTo(const EmployerRow& row, std::ostream* os) {
    *os << "\n{";
    for (const EmployerColumn& column : kEmployerColumns)
        *os << column.sqlName << ": " << column.value(row).toString().toStdString() << "; ";
    *os << "}";
}

} // namespace output

namespace {

using namespace output;

QStringList List(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

TEST(Employers, gatherEachEmployersVacanciesOnceAndComeMostVacanciesFirstThenByName) {
    const QString page = QStringLiteral("https://trudomir.example/company/view/");
    const std::vector<EmployerRow> expected{
        // Named and found as of its last vacancy; ids repeated count once, a
        // vacancy without one by itself; the first five titles.
        {.name = QStringLiteral("ООО «Ромашка»"),
         .companyId = QStringLiteral("10"),
         .page = page + QStringLiteral("10?v=2"),
         .vacancies = 8,
         .contacts = List({"Анна", "Олег"}),
         .emails = List({"HR@Romashka.ru", "job@romashka.ru", "Иван@почта.рф", "ИВАН@почта.рф"}),
         .phones = List({"+7 916 123-45-67 (мобильный)", "12-34 (не проверен)",
                         "+7 800 555-35-35 (бесплатный)", "+7 495 000-00-00"}),
         .phonesE164 = List({"+79161234567", "+78005553535", "+74950000000"}),
         .firstPublished = QDate(2025, 2, 1),
         .lastPublished = QDate(2026, 12, 31),
         .titles = List({"Кассир", "Продавец", "Грузчик", "Повар", "Мойщик"})},
        // Without an id: by its name, apart from the one of that name with an id.
        {.name = QStringLiteral("ИП Иванов"),
         .vacancies = 2,
         .contacts = List({"Иванов"}),
         .emails = List({"ivanov@mail.ru"}),
         .firstPublished = QDate(2026, 12, 10),
         .lastPublished = QDate(2026, 12, 11),
         .titles = List({"Водитель"})},
        {.name = QStringLiteral("ИП Иванов"),
         .companyId = QStringLiteral("11"),
         .page = page + QStringLiteral("11"),
         .vacancies = 2,
         .phones = List({"+7 916 123-45-67 (мобильный)"}),
         .phonesE164 = List({"+79161234567"}),
         .titles = List({"Бухгалтер"})},
        // By the characters' codes: Latin, then "Ё" (U+0401) before "А" (U+0410).
        {.name = QStringLiteral("Zeta"),
         .companyId = QStringLiteral("7"),
         .page = page + QStringLiteral("7"),
         .vacancies = 1,
         .titles = List({"Уборщик"})},
        {.name = QStringLiteral("Ёлка"),
         .companyId = QStringLiteral("8"),
         .page = page + QStringLiteral("8"),
         .vacancies = 1,
         .titles = List({"Ёлочник"})},
        // One name: by the id, as text.
        {.name = QStringLiteral("Альфа"), .vacancies = 1, .titles = List({"Садовник"})},
        {.name = QStringLiteral("Альфа"),
         .companyId = QStringLiteral("12"),
         .page = page + QStringLiteral("12"),
         .vacancies = 1,
         .titles = List({"Сторож"})},
        {.name = QStringLiteral("Альфа"),
         .companyId = QStringLiteral("9"),
         .page = page + QStringLiteral("9"),
         .vacancies = 1,
         .titles = List({"Охранник"})},
    };
    EXPECT_EQ(EmployersOf(testing_rows::EmployersFixture()), expected);
}

// What CRMs import: UTF-8 with a byte-order mark, "," between quoted fields,
// dates as a person writes them; a phone as it is, but a formula defused.
TEST(EmployersCsv, utf8WithAMarkCommasAndPhonesAsTheyAre) {
    EmployerRow row{.name = QStringLiteral("=HYPERLINK(\"x\")"),
                    .companyId = QStringLiteral("10"),
                    .page = QStringLiteral("https://trudomir.ru/company/view/10"),
                    .vacancies = 2,
                    .contacts = List({"Анна, HR", "Олег"}),
                    .emails = List({"hr@romashka.ru"}),
                    .phones = List({"+7 916 123-45-67 (мобильный)", "+7 800 555-35-35 (бесплатный)"}),
                    .phonesE164 = List({"+79161234567", "+78005553535"}),
                    .firstPublished = QDate(2026, 11, 2),
                    .lastPublished = QDate(2026, 12, 15),
                    .titles = List({"Кассир"})};
    EmployerRow odd{.name = QStringLiteral("Б"),
                    .vacancies = 1,
                    .phones = List({"+7 916 cmd|' /C calc'!A0 (не проверен)"}),
                    .titles = List({"-1+1"})};
    const QByteArray csv = EmployersCsv({row, odd});
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0),
              QStringLiteral("\"Работодатель\",\"ID работодателя\",\"Страница на сайте\",\"Вакансий\","
                             "\"Контактные лица\",\"E-mail\",\"Телефоны (+7)\",\"Телефоны E.164\","
                             "\"Первая публикация\",\"Последняя публикация\",\"Вакансии\""));
    EXPECT_EQ(lines.at(1),
              QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\",\"10\",\"https://trudomir.ru/company/view/10\","
                             "\"2\",\"Анна, HR; Олег\",\"hr@romashka.ru\","
                             "\"+7 916 123-45-67 (мобильный); +7 800 555-35-35 (бесплатный)\","
                             "\"+79161234567; +78005553535\",\"02.11.2026\",\"15.12.2026\",\"Кассир\""));
    EXPECT_EQ(lines.at(2),
              QStringLiteral("\"Б\",\"\",\"\",\"1\",\"\",\"\",\"'+7 916 cmd|' /C calc'!A0 (не проверен)\","
                             "\"\",\"\",\"\",\"'-1+1\""));
    EXPECT_EQ(lines.at(3), QString());
}

} // namespace
