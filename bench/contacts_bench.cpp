// Finding a vacancy's contacts over a run's 10,000 descriptions: what the
// cheap scan costs where there is nothing, and what the phone library costs
// where there is something, with its answers kept for the run or not yet.
#include "bench/samplepage.h"
#include "contacts/description.h"
#include "contacts/emails.h"
#include "contacts/finder.h"
#include "contacts/stretches.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace contacts;

namespace {

constexpr int kDescriptions = 10000;

// An employer's phone, written the way that employer writes it every time.
struct Employer {
    QString phoneInDescription;
    QString cardPhone;
    QString email;
};

QString digits(SampleRandom& random, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + random.next(10));
    return text;
}

// 1,000 employers; the formats are those descriptions use, one in twelve
// wrapped over two lines.
QList<Employer> Employers() {
    SampleRandom random(20261218);
    QList<Employer> employers;
    for (int i = 0; i < 1000; ++i) {
        const QString area = i % 3 == 0 ? QStringLiteral("495") : QStringLiteral("9") + digits(random, 2);
        const QString a = digits(random, 3), b = digits(random, 2), c = digits(random, 2);
        QString written;
        switch (i % 6) {
        case 0:
            written = QStringLiteral("+7 (%1) %2-%3-%4").arg(area, a, b, c);
            break;
        case 1:
            written = QStringLiteral("8 %1 %2 %3 %4").arg(area, a, b, c);
            break;
        case 2:
            written = QStringLiteral("8-%1-%2-%3-%4").arg(area, a, b, c);
            break;
        case 3:
            written = QStringLiteral("8%1%2%3%4").arg(area, a, b, c);
            break;
        case 4:
            written = i % 12 == 4 ? QStringLiteral("+7 %1<br>%2-%3-%4").arg(area, a, b, c)
                                  : QStringLiteral("+7%1%2%3%4").arg(area, a, b, c);
            break;
        default:
            written = QStringLiteral("+7 (%1) %2-%3-%4 доб. %5").arg(area, a, b, c, digits(random, 3));
            break;
        }
        // Half the employers give the same number on the card.
        const QString card = i % 2 == 0 ? QStringLiteral("+7 (%1) %2-%3-%4").arg(area, a, b, c)
                                        : QStringLiteral("+7 (495) %1-%2-%3").arg(digits(random, 3), b, c);
        employers.append(Employer{written, card, QStringLiteral("hr%1@company%2.ru").arg(i).arg(i % 97)});
    }
    return employers;
}

// Numbers every description has that are no phones: pay, hours, a date.
QString EverydayNumbers(SampleRandom& random) {
    return QStringLiteral(
               "<p>Зарплата от %1 000 до %2 000 руб., график 5/2, с 9:00 до 18:00, выход с %3.02.2027, "
               "вакансия № %4.</p>")
        .arg(30 + random.next(40))
        .arg(70 + random.next(60))
        .arg(10 + random.next(18))
        .arg(digits(random, 8));
}

struct Vacancy {
    QStringList cardPhones;
    QString cardEmail;
    QString description;
};

// As real ones carry them: everyday numbers in all; in three in ten an
// employer's phone (with the hours next to it), in one in five its e-mail,
// spelt "(at)" now and then.
QList<Vacancy> VacanciesWithContacts() {
    const QList<Employer> employers = Employers();
    const QStringList descriptions = SampleDescriptions(kDescriptions);
    SampleRandom random(20261218);
    QList<Vacancy> vacancies;
    for (const QString& description : descriptions) {
        const Employer& employer = employers[random.next(employers.size())];
        QString html = description + EverydayNumbers(random);
        if (random.next(10) < 3)
            html += QStringLiteral("<p>Звоните: ") + employer.phoneInDescription +
                    QStringLiteral(" (Анна), с 9 до 18.</p>");
        if (random.next(5) == 0) {
            QString email = employer.email;
            if (random.next(4) == 0)
                email.replace(u'@', QStringLiteral("(at)"));
            html += QStringLiteral("<p>Резюме присылайте на ") + email + QStringLiteral(".</p>");
        }
        vacancies.append(Vacancy{{employer.cardPhone}, employer.email, html});
    }
    return vacancies;
}

void perDescription(benchmark::State& state) {
    state.counters["per_description"] =
        benchmark::Counter(double(state.iterations()) * kDescriptions,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::int64_t findAll(ContactFinder& finder, const QList<Vacancy>& vacancies) {
    std::int64_t found = 0;
    for (const Vacancy& vacancy : vacancies) {
        const VacancyContacts contacts =
            finder.find(vacancy.cardPhones, vacancy.cardEmail, vacancy.description, true);
        found += contacts.phones.size() + contacts.descriptionEmails.size();
    }
    return found;
}

// The sample descriptions as they are: no digit, no at.
void descriptionsWithoutContacts(benchmark::State& state) {
    QList<Vacancy> vacancies;
    for (const QString& description : SampleDescriptions(kDescriptions))
        vacancies.append(Vacancy{{}, {}, description});
    for (auto _ : state) {
        ContactFinder finder;
        benchmark::DoNotOptimize(findAll(finder, vacancies));
    }
    perDescription(state);
}

// Pay, hours, dates and a vacancy number in each, still no contacts.
void descriptionsWithEverydayNumbers(benchmark::State& state) {
    SampleRandom random(20261218);
    QList<Vacancy> vacancies;
    for (const QString& description : SampleDescriptions(kDescriptions))
        vacancies.append(Vacancy{{}, {}, description + EverydayNumbers(random)});
    for (auto _ : state) {
        ContactFinder finder;
        benchmark::DoNotOptimize(findAll(finder, vacancies));
    }
    perDescription(state);
}

// The three passes over a description without contacts, each on its own.
void descriptionTextOnly(benchmark::State& state) {
    const QStringList descriptions = SampleDescriptions(kDescriptions);
    for (auto _ : state)
        for (const QString& description : descriptions)
            benchmark::DoNotOptimize(DescriptionText(description));
    perDescription(state);
}

void phoneScanOnly(benchmark::State& state) {
    QStringList texts;
    for (const QString& description : SampleDescriptions(kDescriptions))
        texts.append(DescriptionText(description));
    for (auto _ : state)
        for (const QString& text : texts)
            benchmark::DoNotOptimize(PhoneWindows(text));
    perDescription(state);
}

void emailScanOnly(benchmark::State& state) {
    QStringList texts;
    for (const QString& description : SampleDescriptions(kDescriptions))
        texts.append(DescriptionText(description));
    for (auto _ : state)
        for (const QString& text : texts)
            benchmark::DoNotOptimize(FindEmails(text));
    perDescription(state);
}

// What the library is asked in a whole run: the distinct parts of the
// descriptions the scan passes to it, and the distinct card phones.
void countAsked(benchmark::State& state, const QList<Vacancy>& vacancies, bool cards) {
    QSet<QString> windows;
    QSet<QString> cardPhones;
    for (const Vacancy& vacancy : vacancies) {
        const QString text = DescriptionText(vacancy.description);
        for (const PhoneWindow& window : PhoneWindows(text))
            windows.insert(text.sliced(window.start, window.end - window.start));
        if (cards)
            for (const QString& phone : vacancy.cardPhones)
                cardPhones.insert(phone);
    }
    state.counters["windows_asked"] = double(windows.size());
    state.counters["card_phones_asked"] = double(cardPhones.size());
}

// A fresh finder each time: the library asked about every new number. With
// cards false the vacancies give no card phones, so only the descriptions'
// share is measured.
void descriptionsWithContactsCold(benchmark::State& state, bool cards) {
    QList<Vacancy> vacancies = VacanciesWithContacts();
    if (!cards)
        for (Vacancy& vacancy : vacancies)
            vacancy.cardPhones.clear();
    std::int64_t found = 0;
    for (auto _ : state) {
        ContactFinder finder;
        found = findAll(finder, vacancies);
    }
    perDescription(state);
    state.counters["contacts_found"] = double(found);
    countAsked(state, vacancies, cards);
}

// The same run's texts again: every answer already kept.
void descriptionsWithContactsWarm(benchmark::State& state) {
    const QList<Vacancy> vacancies = VacanciesWithContacts();
    ContactFinder finder;
    findAll(finder, vacancies);
    for (auto _ : state)
        benchmark::DoNotOptimize(findAll(finder, vacancies));
    perDescription(state);
}

// 10,000 different card phones, each asked once of a fresh finder.
void normaliseCold(benchmark::State& state) {
    SampleRandom random(20261218);
    QStringList phones;
    for (int i = 0; i < kDescriptions; ++i)
        phones.append(QStringLiteral("+7 (9%1) %2-%3-%4")
                          .arg(digits(random, 2), digits(random, 3), digits(random, 2), digits(random, 2)));
    for (auto _ : state) {
        ContactFinder finder;
        for (const QString& phone : phones)
            benchmark::DoNotOptimize(finder.normalise(phone));
    }
    perDescription(state);
}

// The same phones asked again: the kept answers.
void normaliseCached(benchmark::State& state) {
    SampleRandom random(20261218);
    QStringList phones;
    for (int i = 0; i < kDescriptions; ++i)
        phones.append(QStringLiteral("+7 (9%1) %2-%3-%4")
                          .arg(digits(random, 2), digits(random, 3), digits(random, 2), digits(random, 2)));
    ContactFinder finder;
    for (const QString& phone : phones)
        finder.normalise(phone);
    for (auto _ : state)
        for (const QString& phone : phones)
            benchmark::DoNotOptimize(finder.normalise(phone));
    perDescription(state);
}

BENCHMARK(descriptionsWithoutContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(descriptionsWithEverydayNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(descriptionTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(phoneScanOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(emailScanOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(descriptionsWithContactsCold, withCards, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(descriptionsWithContactsCold, descriptionsOnly, false)->Unit(benchmark::kMillisecond);
BENCHMARK(descriptionsWithContactsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(normaliseCold)->Unit(benchmark::kMillisecond);
BENCHMARK(normaliseCached)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
