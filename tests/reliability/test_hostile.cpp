// Whole runs against answers no sane board gives: huge, endless, looping,
// deeply nested, broken in their encoding or their framing. Every run must
// end as a failed request does (error report, pause, the same page again),
// an unreadable page included, with what was collected exported, in bounded
// time and memory.
#include "tests/reliability/hostile_server.h"
#include "tests/reliability/memory.h"
#include "tests/scraper/job_harness.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QElapsedTimer>

using namespace lib;
using namespace scraper;

namespace {

// Two pages make a run: ids 1 to 25, then 26 to 50. The literal "&offset=25" in the server's
// handler and the 50 and 25 written into the result-set case repeat these values, so change them
// together.
constexpr int kCount = 50;
constexpr int kPageSize = 25;
// The card of this vacancy is the hostile answer of the card cases.
constexpr int kHostileCardId = 3;

// The header is pasted in unescaped, which lets a case put broken bytes into the JSON; a quote or
// backslash in it would break the item itself. The contact is "Анна" here and "Борис" in Card(),
// so a check can tell which of the two filled a row.
std::string Item(int id, std::string_view header) {
    return R"({"id":)" + std::to_string(id) + R"(,"header":")" + std::string(header) +
           R"(","company":{"title":"Рога &amp; Копыта"},"salary":"50000","add_date":"2026-11-30T10:00:00+03:00",)"
           R"("mod_date":"2026-11-30","views":5,"working_type":{"title":"Полная занятость"},)"
           R"("canonical_url":"/vacancy/)" +
           std::to_string(id) +
           R"(","description":"Описание","contact":{"name":"Анна","email":"list@example.ru",)"
           R"("phones":[{"phone":"111"}],"address":"Москва"}})";
}

// Leaves the vacancies array open: Page() closes it with "]}", while other callers go on with
// padding or nesting. Its length also tells the result-set case how much of a finished page to
// replace.
std::string PageHead(int offset) {
    return R"({"metadata":{"resultset":{"count":)" + std::to_string(kCount) + R"(,"offset":)" +
           std::to_string(offset) + R"(,"limit":)" + std::to_string(kPageSize) + R"(}},"vacancies":[)";
}

// A page of the listing; change may rewrite the items before they are joined.
std::string Page(int offset, const std::function<void(int id, std::string& item)>& change = {}) {
    std::string page = PageHead(offset);
    // Ids are the offset plus a position counted from one, so offset 25 gives 26 to 50 and the two
    // pages never share an id.
    for (int id = offset + 1; id <= offset + kPageSize; ++id) {
        std::string item = Item(id, "Кассир " + std::to_string(id));
        if (change)
            change(id, item);
        page += (id > offset + 1 ? "," : "") + item;
    }
    return page + "]}";
}

std::string Card(int id) {
    return R"({"vacancies":[{"id":)" + std::to_string(id) +
           R"(,"contact":{"name":"Борис","email":"card@example.ru","phones":[{"phone":"222"}]}}]})";
}

// Closed nesting is twice as long as its depth: a depth of 1000000 gives 2000000 characters, the
// size the description check expects.
std::string Nested(std::size_t depth, bool closed) {
    return std::string(depth, '[') + (closed ? std::string(depth, ']') : std::string());
}

std::string Gzip(const std::string& body) {
    z_stream z{};
    // Window bits of 31 are 15, the largest window, plus 16, which makes zlib write a gzip wrapper
    // instead of its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case up front lets a single deflate call with Z_FINISH complete the
    // stream; the string is then cut to the bytes really written.
    std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

using Reply = HostileServer::Reply;

// What the hostile case answers in place of the second page (or of one card).
struct HostileCase {
    const char* name;
    std::function<void(Reply&)> answer;
    bool card = false;    // answers for the card of kHostileCardId instead of the second page
    // A count beyond the attempts the run makes, such as the 1000 of two card cases, means the
    // right answer never comes and the run has to go on without that card.
    int times = 2;        // how many requests get the hostile answer before the right one
    int rows = kCount;    // rows exported at the end
    int errorReports = 0; // error reports (each with its pause)
    lib::FailureKind kind = lib::FailureKind::Other; // of every error report
    const char* errorText{};                         // in every error report, where the kind is Other
    std::function<void(const JobRun&)> check = {};
    int transferTimeoutMs = 60000; // the whole-request time-out of the run
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// Fields a case leaves out keep their defaults. No case sets rows, so each must still export all
// 50, and one without errorReports must pass with no error report at all.
const HostileCase kCases[] = {
    {.name = "PageOf100MB",
     .answer =
         [](Reply& r) {
             const qint64 size = 100LL * 1024 * 1024;
             if (!r.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(size) + "\r\nConnection: close\r\n\r\n" + PageHead(kPageSize)))
                 return;
             // Spaces are legal between JSON tokens, so the padding adds nothing but size to the
             // page begun by the head.
             const std::string chunk(1024 * 1024, ' ');
             for (qint64 sent = 0; sent < size && r.send(chunk);)
                 sent += static_cast<qint64>(chunk.size());
         },
     .errorReports = 2,
     .kind = lib::FailureKind::BodyTooLarge},
    {.name = "EndlessBodyAtFullSpeed",
     .answer =
         [](Reply& r) {
             // Chunked framing announces no total length, so the client can find the body too
             // large only by counting what arrives.
             if (!r.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                         "Connection: close\r\n\r\n"))
                 return;
             const std::string data(64 * 1024, 'x');
             char size[16];
             // A chunk starts with its size in hexadecimal: 64 * 1024 is 65536, sent as "10000"
             // and a line end.
             const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
             const std::string chunk = std::string(size, static_cast<std::size_t>(n)) + data + "\r\n";
             // No closing zero-size chunk is ever sent; the loop ends only when send reports
             // failure.
             while (r.send(chunk)) {
             }
         },
     .errorReports = 2,
     .kind = lib::FailureKind::BodyTooLarge},
    {.name = "EndlessTrickleInsideTheReadTimeOut",
     .answer =
         [](Reply& r) {
             if (!r.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                         "Connection: close\r\n\r\n"))
                 return;
             // Each chunk is 16 spaces (hexadecimal 10), sent about every 50 ms. That keeps
             // restarting a read time-out of 1000 ms, so only the whole-request limit of 1500 ms
             // can end the answer.
             while (r.send("10\r\n                \r\n") && r.pause(50)) {
             }
         },
     .errorReports = 2,
     .kind = lib::FailureKind::TimedOut,
     .transferTimeoutMs = 1500},
    {.name = "RedirectLoop",
     .answer = [](Reply& r) { r.answer(302, "", "Location: /loop\r\n"); },
     .errorReports = 2,
     .errorText = "redirects"},
    {.name = "GzipCutShortInsideItsFraming",
     .answer =
         [](Reply& r) {
             const std::string gzip = Gzip(Page(kPageSize));
             // Half of the compressed bytes are handed over as the entire body, so the fault lies
             // in the gzip stream and has to be noticed while unpacking.
             r.answer(200, std::string_view(gzip).substr(0, gzip.size() / 2),
                      "Content-Type: application/json\r\nContent-Encoding: gzip\r\n");
         },
     .errorReports = 2,
     .kind = lib::FailureKind::BrokenAnswer},
    {.name = "JsonNestedAMillionLevelsInAValue",
     .answer =
         [](Reply& r) {
             // Only the first item of the page, id 26, is replaced. The nesting is closed and the
             // page stays valid JSON, so the run must take it without an error and keep the value
             // as text.
             r.answer(200, Page(kPageSize, [](int id, std::string& item) {
                          if (id == kPageSize + 1)
                              item = R"({"id":)" + std::to_string(id) + R"(,"description":)" +
                                     Nested(1000000, true) + "}";
                      }));
         },
     .times = 1,
     .check =
         [](const JobRun& run) {
             // Rows count from zero: index 25 holds id 26, the first row of the second page.
             EXPECT_EQ(run.data.Data_VacID.value(kPageSize), QString::number(kPageSize + 1));
             EXPECT_EQ(run.data.Data_Descr.value(kPageSize).size(), 2000000);
         }},
    {.name = "JsonNestedAMillionLevelsNeverClosed",
     .answer = [](Reply& r) { r.answer(200, PageHead(kPageSize) + Nested(1000000, false)); },
     .times = 1,
     .errorReports = 1,
     .kind = lib::FailureKind::NoListing},
    {.name = "ResultSetAtTheEndOfTheIntegers",
     .answer =
         [](Reply& r) {
             std::string page = Page(kPageSize);
             const std::string head = PageHead(kPageSize);
             // Swaps the head alone and keeps the items. The offset is the largest signed 64-bit
             // integer, so adding the limit of 25 to it would overflow; the run must still end
             // normally with 50 rows.
             page.replace(0, head.size(),
                          R"({"metadata":{"resultset":{"count":50,"offset":9223372036854775807,"limit":25}},)"
                          R"("vacancies":[)");
             r.answer(200, page);
         },
     .times = 1},
    {.name = "InvalidUtf8InTheValues",
     .answer =
         [](Reply& r) {
             r.answer(200, Page(kPageSize, [](int id, std::string& item) {
                          // A stray continuation byte, an overlong slash, a surrogate, a cut sequence, 0xFF.
                          item = Item(id, "Кассир \x80 \xC0\xAF \xED\xA0\x80 \xFF \xD0");
                      }));
         },
     .times = 1,
     .check =
         [](const JobRun& run) {
             const QString title = run.data.Data_VacName.value(kPageSize);
             EXPECT_TRUE(title.startsWith(QStringLiteral("Кассир "))) << title.toStdString();
             // Five broken sequences give at least five replacement characters. It is a lower
             // bound because a decoder may put several in place of one sequence of many bytes.
             EXPECT_GE(title.count(QChar::ReplacementCharacter), 5) << title.toStdString();
         }},
    {.name = "InvalidUtf8BeforeTheListing",
     .answer = [](Reply& r) { r.answer(200, "\xFF\xFE" + Page(kPageSize)); },
     .times = 1,
     .errorReports = 1,
     .kind = lib::FailureKind::NoListing},
    {.name = "ListingWithoutItsClosingMarks",
     .answer =
         [](Reply& r) {
             r.answer(200, "<html><script>\n    var LIST = " + Page(kPageSize) + ";\n</script></html>",
                      "Content-Type: text/html\r\n");
         },
     .times = 1,
     .errorReports = 1,
     .kind = lib::FailureKind::NoListing},
    {.name = "CardWhoseVacanciesIsAnObject",
     .answer = [](Reply& r) { r.answer(200, R"({"vacancies":{"0":{"id":3,"contact":{"name":"Борис"}}}})"); },
     .card = true,
     .times = 1000,
     .errorReports = 20,
     .kind = lib::FailureKind::NoListing,
     .check =
         [](const JobRun& run) {
             // After its last attempt the vacancy keeps the listing's contact.
             EXPECT_EQ(run.data.Data_Contact.value(kHostileCardId - 1), QStringLiteral("Анна"));
             // Index 3 is id 4, the vacancy after the hostile one: its own card was still loaded
             // and applied.
             EXPECT_EQ(run.data.Data_Contact.value(kHostileCardId), QStringLiteral("Борис"));
         }},
    {.name = "CardWhoseVacanciesIsText",
     .answer = [](Reply& r) { r.answer(200, R"({"vacancies":"[{\"id\":3}]"})"); },
     .card = true,
     .times = 1000,
     .errorReports = 20,
     .kind = lib::FailureKind::NoListing},
    {.name = "CardNestedAMillionLevels",
     .answer = [](Reply& r) { r.answer(200, R"({"vacancies":)" + Nested(1000000, false)); },
     .card = true,
     .times = 3,
     .errorReports = 3,
     .kind = lib::FailureKind::NoListing},
};

class HostileAnswer : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileAnswer, endsAsTheRunDemandsWithTheRowsExported) {
    const HostileCase& c = GetParam();
    std::atomic<int> hostileLeft = c.times;
    HostileServer server([&](const HostileServer::Request& request, Reply& reply) {
        const std::string& t = request.target;
        const std::string cardPath = "/api/v1/vacancies/";
        if (t == "/") {
            reply.answer(200, "<html>Trudomir</html>", "Content-Type: text/html\r\n");
        } else if (t == "/loop") {
            // The target redirects to itself, so following it never arrives and the client's own
            // limit on redirects has to end the request.
            reply.answer(302, "", "Location: /loop\r\n");
        } else if (t.starts_with(cardPath)) {
            // atoi stops at the first character that is no digit, so anything after the id in the
            // target does no harm.
            const int id = std::atoi(t.c_str() + cardPath.size());
            // The decrement stands last so that short-circuiting spends the count only on requests
            // for the hostile card, not on those for other cards.
            if (c.card && id == kHostileCardId && hostileLeft-- > 0)
                c.answer(reply);
            else
                reply.answer(200, Card(id), "Content-Type: application/json\r\n");
        } else if (t.starts_with("/v1/collapsed_vacancies")) {
            const bool second = t.ends_with("&offset=25");
            if (second && !c.card && hostileLeft-- > 0)
                c.answer(reply);
            else
                reply.answer(200, Page(second ? kPageSize : 0), "Content-Type: application/json\r\n");
        } else {
            reply.answer(404, "");
        }
    });

    JobRun run(QString::fromStdString(server.baseUrl()), QString());
    // Must stay well above the 50 ms pause of the trickle case and below its 1500 ms transfer
    // limit, or that case would end by the wrong time-out.
    run.readTimeoutMs = 1000;
    run.beforeStart = [&c](TScraper& job) { job.Http.transferTimeoutMs = c.transferTimeoutMs; };
    run.settings.cards = c.card;
    // One request at a time: each hostile answer goes to the request it is counted for.
    run.settings.connections = 1;
    QElapsedTimer elapsed;
    elapsed.start();
    run.start(10);
    // Waits longer than the 30 seconds allowed below, so a run that is merely slow still gets its
    // rows and errors checked.
    ASSERT_TRUE(run.waitEnd(60000)) << run.log().join('\n').toStdString();

    const QStringList log = run.log();
    QStringList errors;
    for (const QString& line : log)
        if (line.startsWith(QStringLiteral("Ошибка: ERROR_")))
            errors.append(line);
    // The log lines and the pauses are counted separately, so a report without its pause, or a
    // pause without its report, fails the case.
    EXPECT_EQ(errors.size(), c.errorReports) << log.join('\n').toStdString();
    EXPECT_EQ(run.errorPauses(), c.errorReports);
    for (const lib::FailureInfo& failure : run.failures)
        EXPECT_EQ(failure.kind, c.kind);
    if (c.errorText) {
        for (const QString& error : errors)
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorText))) << error.toStdString();
    }

    // Every row collected before and after the hostile answer, once, in order.
    QStringList ids;
    for (int id = 1; id <= c.rows; ++id)
        ids.append(QString::number(id));
    // Comparing whole lists catches a lost row, a row kept twice after a retry and a change of
    // order alike.
    EXPECT_EQ(run.data.Data_VacID, ids);
    EXPECT_TRUE(run.exported);
    EXPECT_EQ(log.last(), QStringLiteral("Работа завершена"));
    if (c.check)
        c.check(run);

    // No answer holds the run beyond its time-outs.
    EXPECT_LT(elapsed.elapsed(), 30000);
    // A body at the cap briefly needs twice its size while its buffer grows;
    // what an answer cannot make grow is the rest.
    ExpectPeakMemoryBelow(3 * kMaxHttpBodyBytes / (1024 * 1024) + 128);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, HostileAnswer, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
