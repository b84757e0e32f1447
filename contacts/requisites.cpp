#include "contacts/requisites.h"

#include <QChar>
#include <QString>

#include <array>

namespace contacts {

namespace {

// Taxpayer, state registration, bank and statistics codes, and the accounts
// of a bank's details.
constexpr std::array<QStringView, 13> kLabels = {u"ИНН",  u"КПП",   u"ОГРН",  u"ОГРНИП", u"БИК",
                                                 u"ОКПО", u"ОКТМО", u"ОКАТО", u"СНИЛС",  u"р/с",
                                                 u"к/с",  u"л/с",   u"р/сч"};

// What may stand between a label and its number.
bool isBetween(QChar c) {
    return c.isSpace() || c == u':' || c == u'.' || c == u'№' || c == u'-' || c == u'\u2013' ||
           c == u'\u2014';
}

bool isLabelChar(QChar c) {
    return c.isLetter() || c == u'/';
}

bool isLabel(QStringView word) {
    for (const QStringView label : kLabels)
        if (word.compare(label, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool AfterRegistrationLabel(QStringView text, qsizetype start) {
    qsizetype end = start;
    while (end > 0 && isBetween(text[end - 1]))
        --end;
    qsizetype begin = end;
    while (begin > 0 && isLabelChar(text[begin - 1]))
        --begin;
    const QStringView word = text.sliced(begin, end - begin);
    if (word.isEmpty())
        return false;
    if (isLabel(word))
        return true;
    // "ИНН/КПП": the number after both belongs to the last.
    const qsizetype slash = word.lastIndexOf(u'/');
    return slash > 0 && isLabel(word.sliced(slash + 1));
}

} // namespace contacts
