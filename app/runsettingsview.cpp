#include "app/runsettingsview.h"

#include "lib/encoding.h"
#include "lib/textutil.h"
#include "scraper/proxy.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

namespace app {

namespace {

using scraper::OptionKind;
using scraper::RunOption;

template <class Control> Control* Find(const QWidget& form, const char* name) {
    return name ? form.findChild<Control*>(QLatin1String(name)) : nullptr;
}

// The control of a row that has one, and of each of its choices.
QList<QWidget*> ControlsOf(const QWidget& form, const RunOption& option) {
    QList<QWidget*> controls;
    if (QWidget* control = Find<QWidget>(form, option.control))
        controls.append(control);
    for (const scraper::OptionChoice& choice : option.choices)
        if (QWidget* control = Find<QWidget>(form, choice.control))
            controls.append(control);
    return controls;
}

bool InScope(const scraper::RunOption& option, scraper::Mode mode) {
    switch (option.scope) {
    case scraper::Scope::Both:
        return true;
    case scraper::Scope::Query:
        return mode == scraper::Mode::Query;
    case scraper::Scope::Company:
        return mode == scraper::Mode::Company;
    }
    return false;
}

} // namespace

void SetRanges(QWidget& form) {
    for (const RunOption& option : scraper::RunOptions())
        if (option.kind == OptionKind::Number)
            if (auto* box = Find<QSpinBox>(form, option.control))
                box->setRange(option.min, option.max);
}

scraper::RunSettings ReadRunSettings(const QWidget& form) {
    scraper::RunSettings settings;
    for (const RunOption& option : scraper::RunOptions()) {
        switch (option.kind) {
        case OptionKind::Text:
            if (const auto* edit = Find<QLineEdit>(form, option.control))
                option.set(settings, edit->text());
            break;
        case OptionKind::Flag:
            if (const auto* box = Find<QAbstractButton>(form, option.control))
                option.set(settings, box->isChecked());
            break;
        case OptionKind::Number:
            if (const auto* box = Find<QSpinBox>(form, option.control))
                option.set(settings, box->value());
            break;
        case OptionKind::Choice:
            for (const scraper::OptionChoice& choice : option.choices)
                if (const auto* button = Find<QAbstractButton>(form, choice.control);
                    button && button->isChecked())
                    option.set(settings, QString::fromLatin1(choice.word));
            break;
        case OptionKind::Lines:
            break;
        }
    }
    return settings;
}

void ShowRunSettings(QWidget& form, const scraper::RunSettings& settings) {
    for (const RunOption& option : scraper::RunOptions()) {
        const QVariant value = option.get(settings);
        switch (option.kind) {
        case OptionKind::Text:
            if (auto* edit = Find<QLineEdit>(form, option.control))
                edit->setText(value.toString());
            break;
        case OptionKind::Flag:
            if (auto* box = Find<QAbstractButton>(form, option.control))
                box->setChecked(value.toBool());
            break;
        case OptionKind::Number:
            if (auto* box = Find<QSpinBox>(form, option.control))
                box->setValue(value.toInt());
            break;
        case OptionKind::Choice:
            // A radio button is set by checking it; its group unchecks the others.
            if (const scraper::OptionChoice* choice = scraper::ChoiceByWord(option, value.toString()))
                if (auto* button = Find<QAbstractButton>(form, choice->control))
                    button->setChecked(true);
            break;
        case OptionKind::Lines:
            break;
        }
    }
}

void EnableForMode(QWidget& form, scraper::Mode mode) {
    for (const RunOption& option : scraper::RunOptions())
        if (option.scope != scraper::Scope::Both)
            for (QWidget* control : ControlsOf(form, option))
                control->setEnabled(InScope(option, mode));
}

void SetRunControlsEnabled(QWidget& form, bool enabled) {
    const scraper::Mode mode = ReadRunSettings(form).mode;
    for (const RunOption& option : scraper::RunOptions())
        if (!option.changesDuringRun && InScope(option, mode))
            for (QWidget* control : ControlsOf(form, option))
                control->setEnabled(enabled);
}

void FollowRunSettings(QWidget& form, QObject* context, const std::function<void()>& changed) {
    for (const RunOption& option : scraper::RunOptions())
        for (QWidget* control : ControlsOf(form, option)) {
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                QObject::connect(button, &QAbstractButton::toggled, context, changed);
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                QObject::connect(edit, &QLineEdit::textChanged, context, changed);
            else if (auto* box = qobject_cast<QSpinBox*>(control))
                QObject::connect(box, &QSpinBox::valueChanged, context, changed);
        }
}

void RestoreRemembered(QWidget& form, const QString& dir) {
    for (const RunOption& option : scraper::RunOptions()) {
        const QString path = option.remembered ? dir + QLatin1String(option.remembered) : QString();
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        const QStringList lines = lib::enc::readTextFileLines(path);
        switch (option.kind) {
        case OptionKind::Text:
            if (auto* edit = Find<QLineEdit>(form, option.control)) {
                const QSignalBlocker loading(edit);
                edit->setText(lib::TrimBlanks(lines.join(QLatin1String("\r\n"))));
            }
            break;
        case OptionKind::Flag:
            // "1" checks it, "0" clears it, anything else leaves it as it was made.
            if (auto* box = Find<QAbstractButton>(form, option.control)) {
                const QString value = lines.value(0).trimmed();
                if (value == u"1" || value == u"0") {
                    const QSignalBlocker loading(box);
                    box->setChecked(value == u"1");
                }
            }
            break;
        case OptionKind::Number:
            // Anything but a number in range leaves the default.
            if (auto* box = Find<QSpinBox>(form, option.control)) {
                bool ok = false;
                const int number = lib::TrimBlanks(lines.value(0)).toInt(&ok);
                if (ok && number >= option.min && number <= option.max) {
                    const QSignalBlocker loading(box);
                    box->setValue(number);
                }
            }
            break;
        case OptionKind::Choice:
        case OptionKind::Lines:
            break;
        }
    }
}

void Remember(const QWidget& form, const RunOption& option, const QString& dir) {
    if (!option.remembered)
        return;
    const QString path = dir + QLatin1String(option.remembered);
    const QVariant value = option.get(ReadRunSettings(form));
    switch (option.kind) {
    case OptionKind::Text: {
        const QString text = lib::TrimBlanks(value.toString());
        // A proxy with its login holds a password: for the user's eyes only.
        const bool owner = option.secret && !scraper::ParseProxy(true, text).login.isEmpty();
        lib::enc::writeTextFileLines(path, {text},
                                     owner ? lib::enc::FileAccess::OwnerOnly : lib::enc::FileAccess::Default);
        break;
    }
    case OptionKind::Flag:
        lib::enc::writeTextFileLines(path, {value.toBool() ? QStringLiteral("1") : QStringLiteral("0")});
        break;
    case OptionKind::Number:
        lib::enc::writeTextFileLines(path, {QString::number(value.toInt())});
        break;
    case OptionKind::Choice:
    case OptionKind::Lines:
        break;
    }
}

} // namespace app
