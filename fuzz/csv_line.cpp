// The results file's line writer and its Windows-1251 conversion on any
// fields. The input is UTF-8, or UTF-16LE after an FF FE mark (so that lone
// surrogates reach the writer); fields are separated by "|".
#include "fuzz/cp1251_reference.h"
#include "fuzz/fuzz_check.h"

#include "lib/encoding.h"
#include "output/results.h"
#include "scraper/columns.h"
#include "scraper/scraper.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

using namespace lib;
using namespace scraper;
using namespace output;

namespace {

const QString kFormulaStarts = QStringLiteral("=+-@\t\r");

// A line read back the way a spreadsheet reads it: quoted fields, "" for a
// quote inside, ";" between fields, CR LF at the end.
QStringList ReadBack(const QString& line) {
    FUZZ_CHECK(line.endsWith(QLatin1String("\r\n")));
    const QStringView body = QStringView(line).chopped(2);
    QStringList fields;
    qsizetype i = 0;
    for (;;) {
        FUZZ_CHECK(i < body.size() && body[i] == u'"');
        QString field;
        for (++i;; ++i) {
            FUZZ_CHECK(i < body.size());
            if (body[i] != u'"') {
                field += body[i];
                continue;
            }
            if (i + 1 < body.size() && body[i + 1] == u'"') {
                field += u'"';
                ++i;
                continue;
            }
            break;
        }
        fields.append(field);
        ++i;
        if (i == body.size())
            return fields;
        FUZZ_CHECK(body[i] == u';');
        ++i;
    }
}

QString Defused(const QString& value) {
    return !value.isEmpty() && kFormulaStarts.contains(value.front()) ? u'\'' + value : value;
}

// A job that never starts, so it is never released by its thread.
struct Fixture {
    Fixture() { FUZZ_CHECK(dir.isValid()); }

    QTemporaryDir dir;
    std::unique_ptr<TScraper> job{TScraper::Create().data()};
    fuzz::Cp1251Reference cp1251;
};

// The file writer goes its own way (a conversion table, buffers kept from row
// to row): the same bytes and count as the reference conversion of the
// header and the row.
void CheckResultsFile(Fixture& f, const QStringList& fields) {
    TScraper& job = *f.job;
    qsizetype next = 0;
    for (const Column& column : kColumns)
        job.*column.list = {fields.isEmpty() ? QString() : fields.at(next++ % fields.size())};

    const QString path = f.dir.filePath(QStringLiteral("results.csv"));
    const qsizetype replaced = WriteResultsFile(job, path);
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    qsizetype headerReplaced = 0;
    qsizetype rowReplaced = 0;
    const QByteArray expected = f.cp1251.encode(CsvLine(ResultsHeader()), headerReplaced) +
                                f.cp1251.encode(ResultsLine(job, 0), rowReplaced);
    FUZZ_CHECK_EQ(file.readAll(), expected);
    FUZZ_CHECK_EQ(replaced, headerReplaced + rowReplaced);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Fixture fixture;
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList fields = fuzz::DecodeInput(input).split(u'|');

    const QString line = CsvLine(fields);
    const QStringList back = ReadBack(line);
    FUZZ_CHECK_EQ(back.size(), fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK_EQ(back.at(i), Defused(fields.at(i)));
        FUZZ_CHECK_EQ(CsvField(fields.at(i)), CsvLine({fields.at(i)}).chopped(2));
    }

    QByteArray bytes;
    const qsizetype replaced = lib::enc::appendCp1251(bytes, line);
    qsizetype expectedReplaced = 0;
    FUZZ_CHECK_EQ(bytes, fixture.cp1251.encode(line, expectedReplaced));
    FUZZ_CHECK_EQ(replaced, expectedReplaced);
    if (replaced == 0)
        FUZZ_CHECK_EQ(lib::enc::fromCp1251(bytes), line);

    CheckResultsFile(fixture, fields);
    return 0;
}
