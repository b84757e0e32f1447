// An arbitrary vacancy item (or card) read into a record, its contact values
// and the keyword filter. The input is the item's JSON; its last line, which
// the lenient parse ignores after the value, is the keyword.
#include "fuzz/description_reference.h"
#include "fuzz/fuzz_check.h"

#include "lib/encoding.h"
#include "lib/json.h"
#include "lib/textutil.h"
#include "scraper/extract.h"
#include "scraper/filter.h"
#include "scraper/runsettings.h"

#include <cstdint>

using namespace lib;
using namespace scraper;

namespace {

// Passed to ReadVacancyItem and used again in CheckRecord, so both build a full address from the
// same string.
const QString kSiteRoot = QStringLiteral("https://trudomir.ru");
const QString kTraitsLabel = QStringLiteral("Личные качества:");

// Looks at the two ends only, so blanks inside the text do not count. The empty test comes first
// because front() and back() need at least one character.
bool HasEdgeBelow33(const QString& text) {
    return !text.isEmpty() && (text.front().unicode() < 33 || text.back().unicode() < 33);
}

void CheckRecord(const VacancyRecord& r, const lib::json::Value& item) {
    FUZZ_CHECK_EQ(r.VacID, item.text("id"));
    FUZZ_CHECK(r.VacUrl.contains(QLatin1String("://")));
    FUZZ_CHECK(r.VacUrl == item.text("canonical_url") || r.VacUrl == kSiteRoot + item.text("canonical_url"));
    FUZZ_CHECK_EQ(r.VacName, item.text("header"));
    // One pass of replacement is expected, so "&amp;amp;" gives "&amp;" and not "&".
    FUZZ_CHECK_EQ(r.Company,
                  item.member("company").text("title").replace(QLatin1String("&amp;"), QLatin1String("&")));
    FUZZ_CHECK_EQ(r.Place, item.member("contact").text("address"));
    FUZZ_CHECK_EQ(r.Added, ReformatDate(item.text("add_date")));
    FUZZ_CHECK_EQ(r.Refreshed, ReformatDate(item.text("mod_date")));
    FUZZ_CHECK_EQ(r.Descr, fuzz::CleanedStepByStep(item.text("description")));
    FUZZ_CHECK(!r.Descr.contains(u'"'));
    FUZZ_CHECK(r.Cats.isEmpty());
    // Empty traits do not prove that the label is missing: it may be followed at once by "</", so
    // nothing more is checked.
    if (r.PersonalTraits.isEmpty())
        return;
    // The traits are the part of the description right after the label.
    const qsizetype label = r.Descr.indexOf(kTraitsLabel);
    FUZZ_CHECK(label >= 0);
    // sliced() stays in range because the whole label was found at this position.
    FUZZ_CHECK(QStringView(r.Descr).sliced(label + kTraitsLabel.size()).startsWith(r.PersonalTraits));
    FUZZ_CHECK(!r.PersonalTraits.contains(QLatin1String("</")));
}

// The record may still hold values from an earlier read, so a source without a contact must leave
// all four fields empty, not merely untouched.
void CheckContact(const VacancyRecord& r, const lib::json::Value& source) {
    const lib::json::Value contact = source.member("contact");
    if (!contact) {
        FUZZ_CHECK(r.Contact.isEmpty() && r.Email.isEmpty() && r.Site.isEmpty() && r.Phones.isEmpty());
        return;
    }
    FUZZ_CHECK(!HasEdgeBelow33(r.Contact));
    FUZZ_CHECK_EQ(r.Email, contact.text("email"));
    FUZZ_CHECK_EQ(r.Site, contact.text("url"));
    const lib::json::Array phones = contact.array("phones");
    // Phones is compared for one entry or none; with two or more, its value is left unchecked
    // here.
    if (phones.size() == 1)
        FUZZ_CHECK_EQ(r.Phones, phones.at(0).text("phone"));
    if (phones.size() == 0)
        FUZZ_CHECK(r.Phones.isEmpty());
}

void CheckFilter(const VacancyRecord& r, const QString& typed) {
    const QString keyword = TrimBlanks(typed);
    FUZZ_CHECK(!HasEdgeBelow33(keyword));
    const QString needle = LowerPerChar(keyword);
    FUZZ_CHECK_EQ(needle.size(), keyword.size());
    for (const FilterField field : {FilterField::Title, FilterField::Company}) {
        RunSettings settings;
        settings.mode = Mode::Query;
        // The keyword goes in untrimmed, while the expected message below holds the trimmed one,
        // so FilterDropText has to trim it itself.
        settings.keyword = typed;
        settings.filter = field;
        const std::optional<QString> drop = FilterDropText(r, settings);
        // Each flag can be set only for its own field, so at most one is true. For the keyword "
        // Повар " the needle is "повар", and the title "Повар-кондитер" is kept.
        const bool titleLacks = field == FilterField::Title && !LowerPerChar(r.VacName).contains(needle);
        const bool companyLacks = field == FilterField::Company && !LowerPerChar(r.Company).contains(needle);
        FUZZ_CHECK_EQ(drop.has_value(), !keyword.isEmpty() && (titleLacks || companyLacks));
        if (drop) {
            const QString& compared = titleLacks ? r.VacName : r.Company;
            FUZZ_CHECK_EQ(*drop, u'"' + compared + QStringLiteral("\" не содержит \"") + keyword +
                                     QStringLiteral("\", отфильтровано"));
        }
        // Only the mode changes here: the same keyword and field must drop nothing in this mode.
        settings.mode = Mode::Company;
        FUZZ_CHECK(!FilterDropText(r, settings));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const lib::json::Document document = lib::json::Document::parse(input);
    const lib::json::Value item = document.root();

    VacancyRecord record = ReadVacancyItem(item, kSiteRoot);
    CheckRecord(record, item);
    ReadContactValues(record, item);
    CheckContact(record, item);

    // The same input as a card: its first vacancy gives the contact values.
    if (const lib::json::Value cardVacancy = CardVacancy(item)) {
        // Together the two branches require that CardVacancy finds a vacancy exactly when the
        // array has entries.
        FUZZ_CHECK(item.array("vacancies").size() > 0);
        ReadContactValues(record, cardVacancy);
        CheckContact(record, cardVacancy);
    } else {
        FUZZ_CHECK_EQ(item.array("vacancies").size(), qsizetype(0));
    }

    // Without a line break the keyword is empty and the filter must keep the record. A break as
    // the last byte also gives an empty keyword, since slicing at the very end is allowed.
    const qsizetype lastLine = input.lastIndexOf('\n');
    CheckFilter(record, lastLine < 0 ? QString() : lib::enc::fromUtf8(input.sliced(lastLine + 1)));
    return 0;
}
