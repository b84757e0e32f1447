// A run option's value as the runner's flags give it, and a value of each
// option other than its default, for the tests that walk the options table.
#pragma once

#include "scraper/runoptions.h"

#include <QStringList>
#include <QVariant>

#include <ostream>

namespace scraper {

// How a test failure shows a run's settings.
inline void PrintTo(const RunSettings& settings, std::ostream* out) {
    for (const RunOption& option : RunOptions()) {
        const QVariant value = option.get(settings);
        const QString text =
            value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
        *out << option.key << '=' << text.toStdString() << ' ';
    }
}

} // namespace scraper

namespace testsupport {

// The flags that give the row's value in settings.
inline QStringList FlagsOf(const scraper::RunOption& option, const scraper::RunSettings& settings) {
    const QVariant value = option.get(settings);
    const QString flag = QLatin1String(option.flag);
    switch (option.kind) {
    case scraper::OptionKind::Flag:
        // A flag that turns an option on by default off gives false; so does
        // the off flag of an option that has both.
        if (value.toBool() == option.flagGives)
            return {flag};
        return option.offFlag && !value.toBool() ? QStringList{QLatin1String(option.offFlag)} : QStringList{};
    case scraper::OptionKind::Number:
        return {flag, QString::number(value.toInt())};
    case scraper::OptionKind::Text:
        if (option.repeatable) {
            QStringList flags;
            for (const QString& item : value.toString().split(u'\n'))
                flags << flag << item;
            return flags;
        }
        return {flag, value.toString()};
    case scraper::OptionKind::Choice:
        return {flag, value.toString()};
    case scraper::OptionKind::Lines: {
        QStringList flags;
        for (const QString& line : value.toStringList())
            flags << flag << line;
        return flags;
    }
    }
    return {};
}

// A value of the row that is not its default.
inline QVariant OtherValue(const scraper::RunOption& option) {
    switch (option.kind) {
    case scraper::OptionKind::Flag:
        return !option.get(scraper::RunSettings{}).toBool();
    case scraper::OptionKind::Number:
        return option.max;
    case scraper::OptionKind::Text:
        // The one repeatable text is the proxy list: two items it accepts.
        return option.repeatable ? QStringLiteral("127.0.0.2:3128\nivan:secret@127.0.0.3:3128")
                                 : QStringLiteral("4815");
    case scraper::OptionKind::Choice:
        return QString::fromLatin1(option.choices.back().word);
    case scraper::OptionKind::Lines:
        return QStringList{QStringLiteral("103"), QStringLiteral("1.221")};
    }
    return {};
}

} // namespace testsupport
