// What one run collects and how, as a plain value: the window fills it from
// its controls, the runner from its command line, the store keeps it, and the
// run reads it. How each field is shown, given, kept and remembered is
// described once, in runoptions.h.
#pragma once

#include <QString>
#include <QStringList>

namespace scraper {

// The most requests a run may have in flight, and the default.
inline constexpr int kMaxConnections = 8;
inline constexpr int kDefaultConnections = 4;
// The most vacancies a run may be told to keep at most (0 keeps all).
inline constexpr int kMaxLimit = 9'999'999;

// A search (keyword, categories, city and the filters below), or one company's vacancies.
enum class Mode { Query, Company };
// Where the keyword must be found for a vacancy to be kept.
enum class FilterField { Title, Company };
// How far back the search goes.
enum class Period { All, Day, ThreeDays, Week, Month };
// Which employers a search takes.
enum class Employer { All, Direct, Agency };

// The window's defaults: a search by title for the last three days, any employer.
struct RunSettings {
    Mode mode = Mode::Query;
    QStringList
        categories;  // the checked categories, "name=code" each (a line without "=" is the code); none: all
    QString cityId;  // the chosen place's code; empty: anywhere
    QString keyword; // as typed
    FilterField filter = FilterField::Title;
    Period period = Period::ThreeDays;
    Employer employer = Employer::All;
    QString companyId;                     // as typed
    bool cards = false;                    // each vacancy's card read for its contacts
    int connections = kDefaultConnections; // requests in flight at once, 1 to kMaxConnections
    bool onlyNew = false;                  // vacancies kept by earlier runs skipped
    bool useProxy = false;
    QString proxy;                       // as typed
    int limit = 0;                       // the run ends once it has kept this many vacancies; 0: no limit
    bool split = true;                   // a search over what one query reaches is split into sub-queries
    bool contactsFromDescription = true; // phones and e-mails looked for in each description too

    bool operator==(const RunSettings&) const = default;
};

} // namespace scraper
