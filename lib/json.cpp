#include "lib/json.h"

#include "lib/encoding.h"

#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#include <emmintrin.h>
#endif
#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lib::json {

namespace {

using Node = rapidjson::Value;

const Node* asNode(const void* node) {
    return static_cast<const Node*>(node);
}

bool isLeadingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\b';
}

bool beginsValue(char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' ||
           c == 'n';
}

// The SIMD scanners read whole aligned 16-byte blocks, up to the one holding
// the terminating zero.
constexpr size_t kPadding = 16;
// The tree of a page takes about a quarter of its text's size; the pool gets a
// third, and more chunks when a text needs them.
constexpr size_t kMinPool = 4096;

const Node* findMember(const Node& object, std::string_view name) {
    // The first of duplicate names wins, as a forward scan finds it.
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        if (m->name.GetStringLength() == name.size() &&
            std::memcmp(m->name.GetString(), name.data(), name.size()) == 0)
            return &m->value;
    }
    return nullptr;
}

// General form, at most 15 significant digits, independent of the C locale.
std::string_view formatDouble(double value, char (&buffer)[32]) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return {buffer, static_cast<size_t>(result.ptr - buffer)};
}

qint64 integerOfText(std::string_view text) {
    qint64 value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return 0;
    return value;
}

qint64 roundHalfToEven(double value) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    if (whole >= limit)
        return std::numeric_limits<qint64>::max();
    if (whole < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(whole);
}

// RapidJSON 1.1.0's SSE2 scans take only the bytes up to 0x19 for control
// characters: 0x1A-0x1F pass unnoticed inside a 16-byte block and are caught
// outside one. A string holding one raw is malformed wherever it stands, and
// compact text is written through a stream of its own, which the SSE2 writer
// (made for StringBuffer alone) leaves to the plain path that escapes them all.
bool holdsControlMissedBySse2(QByteArrayView text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    // A whole page is scanned for every parse: 16 bytes a step, each one
    // x - 0x1A taken unsigned and compared with 5 by min(x - 0x1A, 5) == x - 0x1A.
    const __m128i low = _mm_set1_epi8(0x1A);
    const __m128i five = _mm_set1_epi8(5);
    __m128i found = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
        found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_min_epu8(x, five), x));
    }
    if (_mm_movemask_epi8(found) != 0)
        return true;
#endif
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p - 0x1A) < 6)
            return true;
    return false;
}

struct CompactOut {
    using Ch = char;
    std::string bytes;
    void Put(char c) { bytes.push_back(c); }
    void Flush() {}
};
using CompactWriter = rapidjson::Writer<CompactOut>;

void writeScalar(CompactWriter& writer, const Node& node) {
    switch (node.GetType()) {
    case rapidjson::kNullType:
        writer.Null();
        break;
    case rapidjson::kFalseType:
        writer.Bool(false);
        break;
    case rapidjson::kTrueType:
        writer.Bool(true);
        break;
    case rapidjson::kStringType:
        writer.String(node.GetString(), node.GetStringLength());
        break;
    case rapidjson::kNumberType:
        if (node.IsInt64()) {
            writer.Int64(node.GetInt64());
        } else if (node.IsUint64()) {
            writer.Uint64(node.GetUint64());
        } else {
            char buffer[32];
            const std::string_view number = formatDouble(node.GetDouble(), buffer);
            writer.RawValue(number.data(), number.size(), rapidjson::kNumberType);
        }
        break;
    case rapidjson::kObjectType:
    case rapidjson::kArrayType:
        break;
    }
}

// Compact JSON of a container, walked with an explicit stack so that deep
// nesting cannot exhaust the thread's stack.
QString compactText(const Node& root) {
    CompactOut out;
    CompactWriter writer(out);
    struct Level {
        const Node* node;
        rapidjson::SizeType next;
    };
    std::vector<Level> levels;
    const auto open = [&](const Node& node) {
        if (node.IsObject()) {
            writer.StartObject();
            levels.push_back({&node, 0});
        } else if (node.IsArray()) {
            writer.StartArray();
            levels.push_back({&node, 0});
        } else {
            writeScalar(writer, node);
        }
    };
    open(root);
    while (!levels.empty()) {
        Level& level = levels.back();
        const Node& node = *level.node;
        if (node.IsObject()) {
            if (level.next == node.MemberCount()) {
                writer.EndObject();
                levels.pop_back();
                continue;
            }
            const auto member = node.MemberBegin() + level.next++;
            writer.Key(member->name.GetString(), member->name.GetStringLength());
            open(member->value);
        } else {
            if (level.next == node.Size()) {
                writer.EndArray();
                levels.pop_back();
                continue;
            }
            open(node[level.next++]);
        }
    }
    return QString::fromUtf8(out.bytes.data(), static_cast<qsizetype>(out.bytes.size()));
}

} // namespace

using Pool = rapidjson::MemoryPoolAllocator<>;
using Tree = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool>;

struct DocumentData {
    enum class Kind { None, Json, Plain };
    Kind kind = Kind::None;
    // The parsed copy of the text (strings of the tree point into it) followed
    // by the first pool of the tree: one allocation for a whole page.
    std::unique_ptr<char[]> memory;
    std::optional<Pool> pool;
    std::optional<Tree> tree;
    QString plain;
};

Value::Value(const void* node) : node_(node) {}

bool Value::isNull() const noexcept {
    return node_ && asNode(node_)->IsNull();
}

bool Value::isObject() const noexcept {
    return node_ && asNode(node_)->IsObject();
}

bool Value::isArray() const noexcept {
    return node_ && asNode(node_)->IsArray();
}

Value Value::member(std::string_view path) const {
    const Node* node = asNode(node_);
    for (size_t from = 0; node;) {
        if (!node->IsObject())
            return {};
        const size_t dot = path.find('.', from);
        node = findMember(*node, path.substr(from, dot == std::string_view::npos ? dot : dot - from));
        if (dot == std::string_view::npos)
            break;
        from = dot + 1;
    }
    return node ? Value(node) : Value();
}

QString Value::text() const {
    if (plain_)
        return *plain_;
    if (!node_)
        return {};
    const Node& node = *asNode(node_);
    switch (node.GetType()) {
    case rapidjson::kNullType:
        return QStringLiteral("null");
    case rapidjson::kFalseType:
        return QStringLiteral("false");
    case rapidjson::kTrueType:
        return QStringLiteral("true");
    case rapidjson::kStringType:
        return enc::fromUtf8Chars(QByteArrayView(node.GetString(), node.GetStringLength()));
    case rapidjson::kNumberType:
        if (node.IsInt64())
            return QString::number(node.GetInt64());
        if (node.IsUint64())
            return QString::number(node.GetUint64());
        {
            char buffer[32];
            const std::string_view number = formatDouble(node.GetDouble(), buffer);
            return QString::fromLatin1(number.data(), static_cast<qsizetype>(number.size()));
        }
    case rapidjson::kObjectType:
    case rapidjson::kArrayType:
        return compactText(node);
    }
    return {};
}

qint64 Value::integer() const {
    if (plain_)
        return integerOfText(plain_->toStdString());
    if (!node_)
        return 0;
    const Node& node = *asNode(node_);
    switch (node.GetType()) {
    case rapidjson::kTrueType:
        return 1;
    case rapidjson::kStringType:
        return integerOfText({node.GetString(), node.GetStringLength()});
    case rapidjson::kNumberType:
        if (node.IsInt64())
            return node.GetInt64();
        if (node.IsUint64())
            return std::numeric_limits<qint64>::max();
        return roundHalfToEven(node.GetDouble());
    default:
        return 0;
    }
}

Array Value::array(std::string_view path) const {
    return member(path).array();
}

Array Value::array() const {
    Array result;
    if (isArray())
        result.node_ = node_;
    return result;
}

qsizetype Array::size() const noexcept {
    return node_ ? static_cast<qsizetype>(asNode(node_)->Size()) : 0;
}

Value Array::at(qsizetype index) const {
    if (index < 0 || index >= size())
        return {};
    return Value(&(*asNode(node_))[static_cast<rapidjson::SizeType>(index)]);
}

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Document Document::parse(QByteArrayView utf8) {
    Document document;
    document.d_ = std::make_unique<DocumentData>();
    DocumentData& d = *document.d_;

    qsizetype start = 0;
    while (start < utf8.size() && isLeadingBlank(utf8[start]))
        ++start;
    if (start == utf8.size() || !beginsValue(utf8[start])) {
        d.kind = DocumentData::Kind::Plain;
        d.plain = enc::fromUtf8Chars(utf8);
        return document;
    }

    // Parsed in place: strings are unescaped inside the copy instead of being
    // copied again; the zeros after it end the text for every scanner.
    const size_t length = static_cast<size_t>(utf8.size() - start);
    const size_t textBytes = (length + kPadding + 15) / 16 * 16;
    const size_t poolBytes = std::max(length / 3, kMinPool);
    d.memory = std::make_unique_for_overwrite<char[]>(textBytes + poolBytes);
    std::memcpy(d.memory.get(), utf8.data() + start, length);
    std::memset(d.memory.get() + length, 0, kPadding);
    d.pool.emplace(d.memory.get() + textBytes, poolBytes);
    d.tree.emplace(&*d.pool);
    // Iterative parsing keeps deep nesting off the call stack; stopping after
    // the first value ignores whatever follows it.
    rapidjson::InsituStringStream stream(d.memory.get());
    d.tree->ParseStream<rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag |
                        rapidjson::kParseIterativeFlag>(stream);
    const bool malformed = d.tree->HasParseError() ||
                           holdsControlMissedBySse2(utf8.sliced(
                               start, std::min(static_cast<qsizetype>(stream.Tell()), utf8.size() - start)));
    d.kind = malformed ? DocumentData::Kind::None : DocumentData::Kind::Json;
    return document;
}

Value Document::root() const {
    if (!d_)
        return {};
    Value value;
    if (d_->kind == DocumentData::Kind::Json)
        value.node_ = &*d_->tree;
    else if (d_->kind == DocumentData::Kind::Plain)
        value.plain_ = &d_->plain;
    return value;
}

} // namespace lib::json
