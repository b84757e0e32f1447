// The JSON reader on any bytes: the lenient parse, then every accessor over
// the tree it gives, with member names and dotted paths taken from the input.
#include "fuzz/fuzz_check.h"

#include "lib/encoding.h"
#include "lib/json.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace lib;

namespace {

constexpr int kMaxDepth = 48;
constexpr int kMaxVisits = 3000;
constexpr qsizetype kMaxElements = 24;
constexpr qsizetype kMaxNames = 12;
constexpr qsizetype kMaxNameLength = 32;

// Quoted runs of the input without escapes, as the names its objects may have,
// and the board's own names.
std::vector<std::string> NamesIn(QByteArrayView input) {
    std::vector<std::string> names = {"", "vacancies", "metadata", "resultset", "count", "contact", "phones"};
    qsizetype from = 0;
    while (qsizetype(names.size()) < kMaxNames) {
        const qsizetype open = input.indexOf('"', from);
        if (open < 0)
            break;
        const qsizetype close = input.indexOf('"', open + 1);
        if (close < 0)
            break;
        const QByteArrayView name = input.sliced(open + 1, close - open - 1);
        if (name.size() <= kMaxNameLength && !name.contains('\\')) {
            std::string text(name.data(), size_t(name.size()));
            if (std::ranges::find(names, text) == names.end())
                names.push_back(std::move(text));
        }
        from = close + 1;
    }
    return names;
}

// The value of a whole decimal integer text ("-" allowed), or nothing.
std::optional<qint64> DecimalValue(const QString& text) {
    const std::string digits = text.toStdString();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool IsDecimalText(const QString& text) {
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

// Two ways to the same value agree on what can be compared cheaply.
void CheckSameValue(const lib::json::Value& a, const lib::json::Value& b) {
    FUZZ_CHECK_EQ(a.exists(), b.exists());
    FUZZ_CHECK_EQ(a.isNull(), b.isNull());
    FUZZ_CHECK_EQ(a.isObject(), b.isObject());
    FUZZ_CHECK_EQ(a.isArray(), b.isArray());
    FUZZ_CHECK_EQ(a.integer(), b.integer());
    FUZZ_CHECK_EQ(a.array().size(), b.array().size());
    if (!a.isObject() && !a.isArray())
        FUZZ_CHECK_EQ(a.text(), b.text());
}

class Walker {
public:
    explicit Walker(std::vector<std::string> names) : names_(std::move(names)) {}

    void visit(const lib::json::Value& value, int depth) {
        if (++visits_ > kMaxVisits || depth > kMaxDepth)
            return;
        checkKinds(value, depth);
        const lib::json::Array array = value.array();
        FUZZ_CHECK_EQ(array.exists(), value.isArray());
        if (array) {
            FUZZ_CHECK(!array.at(array.size()).exists());
            FUZZ_CHECK(!array.at(-1).exists());
            for (qsizetype i = 0; i < array.size() && i < kMaxElements; ++i) {
                const lib::json::Value element = array.at(i);
                FUZZ_CHECK(element.exists());
                visit(element, depth + 1);
            }
        }
        for (const std::string& name : names_) {
            const lib::json::Value member = value.member(name);
            FUZZ_CHECK_EQ(value.has(name), member.exists());
            FUZZ_CHECK_EQ(value.integer(name), member.integer());
            FUZZ_CHECK_EQ(value.array(name).exists(), member.isArray());
            if (!value.isObject())
                FUZZ_CHECK(!member.exists());
            if (!member || name.find('.') != std::string::npos)
                continue;
            if (!member.isObject() && !member.isArray())
                FUZZ_CHECK_EQ(value.text(name), member.text());
            // A dotted path is the same as the steps one at a time.
            for (const std::string& next : names_)
                if (next.find('.') == std::string::npos)
                    CheckSameValue(value.member(name + '.' + next), member.member(next));
            visit(member, depth + 1);
        }
    }

private:
    void checkKinds(const lib::json::Value& value, int depth) {
        FUZZ_CHECK(value.exists());
        FUZZ_CHECK(int(value.isNull()) + int(value.isObject()) + int(value.isArray()) <= 1);
        if (value.isNull()) {
            FUZZ_CHECK_EQ(value.text(), QStringLiteral("null"));
            FUZZ_CHECK_EQ(value.integer(), qint64(0));
        }
        const bool container = value.isObject() || value.isArray();
        if (container && depth > 2)
            return; // the text of a deep container repeats its parent's
        const QString text = value.text();
        if (value.isObject())
            FUZZ_CHECK(text.startsWith(u'{') && text.endsWith(u'}'));
        if (value.isArray())
            FUZZ_CHECK(text.startsWith(u'[') && text.endsWith(u']'));
        if (container) {
            FUZZ_CHECK_EQ(value.integer(), qint64(0));
            return;
        }
        // An integer, or a string holding one, reads as its value; a text of
        // digits beyond 64 bits gives 0 (a string) or the largest (a number).
        if (IsDecimalText(text)) {
            const std::optional<qint64> expected = DecimalValue(text);
            if (expected)
                FUZZ_CHECK_EQ(value.integer(), *expected);
            else
                FUZZ_CHECK(value.integer() == 0 || value.integer() == std::numeric_limits<qint64>::max());
        }
    }

    std::vector<std::string> names_;
    int visits_ = 0;
};

// An infinite number in compact text: "inf" or "-inf" standing as a value.
bool HoldsInfinity(const QString& compact) {
    static const QRegularExpression infinity(QStringLiteral(R"((^|[\[,:])-?inf($|[\],}]))"));
    return compact.contains(infinity);
}

// Whether the input, after the blanks the reader skips, begins a JSON value.
bool BeginsValue(QByteArrayView input) {
    qsizetype i = 0;
    while (i < input.size() && QByteArrayView(" \t\n\r\f\b").contains(input[i]))
        ++i;
    return i < input.size() && QByteArrayView("{[\"-0123456789tfn").contains(input[i]);
}

void CheckNothingFound(const lib::json::Value& value) {
    FUZZ_CHECK(!value.isNull() && !value.isObject() && !value.isArray());
    FUZZ_CHECK(!value.member("vacancies").exists());
    FUZZ_CHECK(!value.member("").exists());
    FUZZ_CHECK(!value.array().exists());
    FUZZ_CHECK_EQ(value.array().size(), qsizetype(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    lib::json::Document parsed = lib::json::Document::parse(input);
    // Values stay valid when their document moves.
    const lib::json::Document document = std::move(parsed);
    const lib::json::Value root = document.root();

    const lib::json::Value none;
    FUZZ_CHECK(!none.exists());
    FUZZ_CHECK_EQ(none.text(), QString());
    FUZZ_CHECK_EQ(none.integer(), qint64(0));
    CheckNothingFound(none);

    if (!BeginsValue(input)) {
        // A plain text keeps every character and finds nothing.
        FUZZ_CHECK(root.exists());
        FUZZ_CHECK_EQ(root.text(), lib::enc::fromUtf8Chars(input));
        FUZZ_CHECK_EQ(root.integer(), DecimalValue(root.text()).value_or(0));
        CheckNothingFound(root);
        return 0;
    }
    if (!root.exists()) {
        // Begun but malformed: none, as above.
        FUZZ_CHECK_EQ(root.text(), QString());
        CheckNothingFound(root);
        return 0;
    }

    Walker(NamesIn(input)).visit(root, 0);

    // A container's compact text is JSON that reads back as a container of
    // the same kind; from then on text and value no longer change (the first
    // reading may still settle a form, as -0 becoming 0). RapidJSON 1.1.0
    // refuses most numbers beyond the range of double but reads a few (a
    // long significand times an exponent below 309) as infinity, whose text
    // "inf" is not JSON: those are left out.
    if ((root.isObject() || root.isArray()) && !HoldsInfinity(root.text())) {
        const lib::json::Document once = lib::json::Document::parse(root.text().toUtf8());
        FUZZ_CHECK_EQ(once.root().isObject(), root.isObject());
        FUZZ_CHECK_EQ(once.root().isArray(), root.isArray());
        const QString settled = once.root().text();
        const lib::json::Document twice = lib::json::Document::parse(settled.toUtf8());
        FUZZ_CHECK_EQ(twice.root().text(), settled);
    }
    return 0;
}
