/*
 * Turns phones into the JSON text that is stored and back again, and gives the form shown to
 * people. Both directions use the same keys and source words, so a change to one must be made in
 * the other, and texts already stored keep the old ones.
 */
#include "contacts/phones.h"

#include "lib/json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace contacts {

namespace {

constexpr char kCard[] = "card";
constexpr char kDescription[] = "description";

void writeString(rapidjson::Writer<rapidjson::StringBuffer>& w, const char* key, const QString& value) {
    w.Key(key);
    // The length passed on is in UTF-8 bytes, not in the string's characters.
    const QByteArray utf8 = value.toUtf8();
    w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

} // namespace

QString Phone::shown() const {
    return checked() ? international : written + QStringLiteral(" (не проверен)");
}

QString EncodePhones(const QList<Phone>& phones) {
    // The writer keeps a reference to the buffer, so the buffer is declared first and outlives it.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    for (const Phone& phone : phones) {
        w.StartObject();
        writeString(w, "written", phone.written);
        writeString(w, "international", phone.international);
        writeString(w, "e164", phone.e164);
        writeString(w, "type", phone.type);
        w.Key("source");
        w.String(phone.source == PhoneSource::Description ? kDescription : kCard);
        w.EndObject();
    }
    w.EndArray();
    return QString::fromUtf8(buffer.GetString(), qsizetype(buffer.GetSize()));
}

QList<Phone> DecodePhones(QStringView text) {
    const lib::json::Document document = lib::json::Document::parse(text.toUtf8());
    const lib::json::Array array = document.root().array();
    QList<Phone> phones;
    phones.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const lib::json::Value item = array.at(i);
        // Items that are not objects are skipped, so the list may be shorter than the array.
        if (!item.isObject())
            continue;
        // Values are given in the order of Phone's fields; four are strings, so a swap would still
        // compile. A source other than "description" is read as the card.
        phones.append(Phone{item.text("written"), item.text("international"), item.text("e164"),
                            item.text("type"),
                            item.text("source") == QLatin1String(kDescription) ? PhoneSource::Description
                                                                               : PhoneSource::Card});
    }
    return phones;
}

} // namespace contacts
