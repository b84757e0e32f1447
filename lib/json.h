// The board's JSON and the category catalogue, read by one set of rules that
// never raise: absent values read as empty text or 0, null is a value of its
// own, a text that is not JSON reads as a plain text in which nothing is found.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <string_view>

namespace lib::json {

class Array;
struct DocumentData;

// A value inside a Document, or none. Cheap to copy; valid while its Document lives.
class Value {
public:
    Value() = default;

    bool exists() const noexcept { return node_ != nullptr || plain_ != nullptr; }
    explicit operator bool() const noexcept { return exists(); }
    bool isNull() const noexcept;
    bool isObject() const noexcept;
    bool isArray() const noexcept;

    // Member by path: one name or several joined by "." ("metadata.resultset"),
    // exact letter case; none when a name is absent or a step is not an object.
    Value member(std::string_view path) const;
    bool has(std::string_view path) const { return member(path).exists(); }

    // Text of this value: "" for none, string characters, integers in decimal,
    // fractions with at most 15 significant digits, "true"/"false"/"null",
    // objects and arrays as compact JSON.
    QString text() const;
    QString text(std::string_view path) const { return member(path).text(); }

    // 64-bit integer of this value: 0 for none, null, objects and arrays;
    // whole-decimal strings by value; true 1; fractions rounded half to even.
    qint64 integer() const;
    qint64 integer(std::string_view path) const { return member(path).integer(); }

    // The array at path, or none when absent or not an array.
    Array array(std::string_view path) const;
    Array array() const;

private:
    friend class Document;
    friend class Array;
    explicit Value(const void* node);
    const void* node_ = nullptr;     // rapidjson value
    const QString* plain_ = nullptr; // root of a text that is not JSON
};

class Array {
public:
    Array() = default;
    bool exists() const noexcept { return node_ != nullptr; }
    explicit operator bool() const noexcept { return exists(); }
    qsizetype size() const noexcept;
    Value at(qsizetype index) const; // none at or past the end

private:
    friend class Value;
    const void* node_ = nullptr;
};

// Owns a parsed text. Moving keeps the Values taken from it valid.
class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Lenient parse of UTF-8 bytes: leading blanks (space, tab, LF, CR, FF,
    // BS) skipped; the first JSON value is taken and what follows ignored; a
    // begun but malformed value gives none; a text that does not begin a value
    // gives a plain text value.
    static Document parse(QByteArrayView utf8);
    static Document parseText(const QString& text) { return parse(text.toUtf8()); }

    Value root() const;

private:
    std::unique_ptr<DocumentData> d_;
};

} // namespace lib::json
