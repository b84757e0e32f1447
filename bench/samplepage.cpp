/*
 * Builds synthetic vacancy data by string concatenation, with no JSON library. One SampleRandom is
 * passed by reference down through description and sentence, so each draw moves on the state that
 * later draws start from. Vacancy fields sent through quoted are escaped there, while the literal
 * JSON around them is appended as it stands.
 */
#include "bench/samplepage.h"

#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr std::array kWords = {"работа",      "клиентами", "обслуживание", "кассовой",   "дисциплины",
                               "товара",      "выкладка",  "магазина",     "смены",      "график",
                               "обучение",    "опыт",      "коллектив",    "зарплата",   "оформление",
                               "трудовому",   "кодексу",   "премии",       "развития",   "компании",
                               "сотрудников", "склада",    "продаж",       "стабильная", "ежедневно"};

// A JSON string literal; with Escaped every non-ASCII character is written
// as \uXXXX, as some servers send it.
std::string quoted(const QString& text, Cyrillic cyrillic) {
    // Escapes quotes, backslashes and newlines; other control characters would pass through and
    // make the JSON invalid, so texts given here must not hold them.
    std::string out = "\"";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            out += "\\n";
        } else if (u >= 0x80 && cyrillic == Cyrillic::Escaped) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(u));
            out += buffer;
        } else {
            // Converts one UTF-16 unit at a time, so Raw text must stay within the Basic
            // Multilingual Plane; half a surrogate pair has no UTF-8 form.
            out += QString(c).toStdString();
        }
    }
    return out + "\"";
}

QString sentence(SampleRandom& random, int words) {
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            text += u' ';
        // next() returns less than its bound, so the index stays inside kWords; words may repeat.
        text += QString::fromUtf8(kWords[random.next(kWords.size())]);
    }
    return text + u'.';
}

// Draws 174 words: 8 × 9 in the list, then 30, 12 and 60. The fixed text's quotes and newline make
// quoted use its escapes.
QString description(SampleRandom& random) {
    QString text = QStringLiteral("<p><strong>Обязанности:</strong></p><ul>");
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral("<li>") + sentence(random, 9) + QStringLiteral("</li>");
    text += QStringLiteral("</ul><p><strong>Требования:</strong> ") + sentence(random, 30) +
            QStringLiteral(" Работа в ООО \"Ромашка\".</p>\n<p><strong>Личные качества:</strong> ") +
            sentence(random, 12) + QStringLiteral("</p><p><strong>Условия:</strong> ") +
            sentence(random, 60) + QStringLiteral("</p>");
    return text;
}

} // namespace

QByteArray SamplePage(Cyrillic cyrillic) {
    // The fixed seed restarts the sequence, so repeated calls build the same page.
    SampleRandom random(20261215);
    const auto q = [cyrillic](const QString& text) { return quoted(text, cyrillic); };
    std::string json = R"({"metadata":{"resultset":{"count":1234,"offset":50,"limit":25}},"vacancies":[)";
    for (int i = 0; i < 25; ++i) {
        // Distinct, evenly spaced ids: 40000000 for i = 0, 40190056 for i = 24.
        const std::string id = std::to_string(40000000 + i * 7919);
        if (i > 0)
            json += ',';
        // i % 10 adds exactly one digit, keeping the dates valid: i = 13 gives 2026-12-13 and
        // 10:03. Likewise 10 + i stays two digits, 10 to 34, in the first phone.
        json += R"({"id":)" + id + R"(,"canonical_url":"https://trudomir.example/vacancy/)" + id +
                R"(","header":)" + q(QStringLiteral("Продавец-кассир в магазин №%1").arg(i)) +
                R"(,"company":{"id":)" + std::to_string(1000 + i) + R"(,"title":)" +
                q(QStringLiteral("ООО «Торговый дом %1» &amp; партнёры").arg(i)) +
                R"(},"salary":"от 45 000 до 60 000 руб.","add_date":"2026-12-1)" + std::to_string(i % 10) +
                R"(T09:15:00+03:00","mod_date":"2026-12-15T10:0)" + std::to_string(i % 10) +
                R"(:00+03:00","views":)" + std::to_string(100 + random.next(5000)) +
                R"(,"working_type":{"id":1,"title":)" + q(QStringLiteral("Полный рабочий день")) +
                R"(},"contact":{"address":)" + q(QStringLiteral("Москва, ул. Тверская, д. %1").arg(i + 1)) +
                R"(,"name":)" + q(QStringLiteral(" Анна Сергеевна ")) + R"(,"email":"hr)" + id +
                R"(@trudomir.example","url":"https://shop.example","phones":[{"phone":"+7 (495) 123-45-)" +
                std::to_string(10 + i) + R"("},{"phone":"+7 (916) 765-43-21"}]},"description":)" +
                q(description(random)) + R"(,"rubrics":[{"id":13,"title":"Розничная торговля"}]})";
    }
    json += "]}";
    return QByteArray::fromStdString(json);
}

QStringList SampleDescriptions(int count) {
    // One generator serves the whole loop; seeding inside it would repeat a single text.
    // SamplePage starts from the same seed but also draws views, so the two series of texts drift
    // apart.
    SampleRandom random(20261215);
    QStringList descriptions;
    descriptions.reserve(count);
    for (int i = 0; i < count; ++i)
        descriptions.append(description(random));
    return descriptions;
}
