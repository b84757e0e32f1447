/*
 * Walks the options table and, row by row, moves values between a form's controls and a
 * RunSettings or the stored choices. Controls are looked up by object name at each use, and a row
 * whose control is not found is passed over. ShowRunSettings lets the controls send their signals,
 * so listeners joined by FollowRunSettings hear of the changes, while RestoreRemembered holds the
 * signals back. SetRanges has to run before either of them sets a number, since a spin box forces
 * a value into its current range.
 */
#include "app/runsettingsview.h"

#include "lib/encoding.h"
#include "lib/textutil.h"
#include "scraper/proxy.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace app {

namespace {

using scraper::OptionKind;
using scraper::Remembered;
using scraper::RunOption;

// Gives null for a null name, for a name the form lacks and for a control of another class, so
// callers test the pointer before use.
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
    // A QSpinBox begins with 0 to 99 unless told otherwise: without the row's range a setting of
    // 500 would be shown, and later read back, as 99.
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
            // The checked button's word becomes the value; with none checked or found, the default
            // in RunSettings stays.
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
    // Rows that serve both modes are left out, so their enabled state stays as
    // SetRunControlsEnabled set it.
    for (const RunOption& option : scraper::RunOptions())
        if (option.scope != scraper::Scope::Both)
            for (QWidget* control : ControlsOf(form, option))
                control->setEnabled(InScope(option, mode));
}

void SetRunControlsEnabled(QWidget& form, bool enabled) {
    // The mode is taken from the form itself. Rows of the other mode are skipped, not disabled: in
    // Query mode a Company-only control stays as EnableForMode left it, both when the run begins
    // and when it ends.
    const scraper::Mode mode = ReadRunSettings(form).mode;
    for (const RunOption& option : scraper::RunOptions())
        if (!option.changesDuringRun && InScope(option, mode))
            for (QWidget* control : ControlsOf(form, option))
                control->setEnabled(enabled);
}

void FollowRunSettings(QWidget& form, QObject* context, const std::function<void()>& changed) {
    for (const RunOption& option : scraper::RunOptions())
        for (QWidget* control : ControlsOf(form, option)) {
            // One switch between two radio buttons of a row calls changed twice, as toggled comes
            // from the button that goes off and from the one that goes on. The connections end
            // when context is destroyed.
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                QObject::connect(button, &QAbstractButton::toggled, context, changed);
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                QObject::connect(edit, &QLineEdit::textChanged, context, changed);
            else if (auto* box = qobject_cast<QSpinBox*>(control))
                QObject::connect(box, &QSpinBox::valueChanged, context, changed);
        }
}

namespace {

// A value as an earlier program kept it in a file of its own: a flag "1" or
// "0", a number; none when the file holds anything else.
std::optional<QVariant> FormerValue(const RunOption& option, const QString& path) {
    // With no lines, value(0) gives an empty string, which is neither a flag nor a number and so
    // ends as none.
    const QString line = lib::TrimBlanks(lib::enc::readTextFileLines(path).value(0));
    if (option.kind == OptionKind::Flag && (line == u"1" || line == u"0"))
        return QVariant(line == u"1");
    // The whole line has to be a number: "15" gives 15, "15 s" gives none. The row's range is not
    // looked at here; ShowRemembered does that.
    bool ok = false;
    if (option.kind == OptionKind::Number)
        if (const int number = line.toInt(&ok); ok)
            return QVariant(number);
    return std::nullopt;
}

// The control of a row shows value, when the value is one the row allows; signals held.
void ShowRemembered(QWidget& form, const RunOption& option, const QVariant& value) {
    switch (option.kind) {
    case OptionKind::Text:
        if (auto* edit = Find<QLineEdit>(form, option.control)) {
            const QSignalBlocker loading(edit);
            edit->setText(value.toString());
        }
        break;
    case OptionKind::Flag:
        // A value that is not a real bool, such as the invalid one ChoiceValue gives for a text
        // like "yes", leaves the box as it was.
        if (auto* box = Find<QAbstractButton>(form, option.control);
            box && value.typeId() == QMetaType::Bool) {
            const QSignalBlocker loading(box);
            box->setChecked(value.toBool());
        }
        break;
    case OptionKind::Number:
        if (auto* box = Find<QSpinBox>(form, option.control)) {
            bool ok = false;
            const int number = value.toInt(&ok);
            // Compared here because setValue would clamp: for a row of 1 to 50, a stored 70 leaves
            // the box unchanged instead of showing 50.
            if (ok && number >= option.min && number <= option.max) {
                const QSignalBlocker loading(box);
                box->setValue(number);
            }
        }
        break;
    case OptionKind::Choice:
        if (const scraper::OptionChoice* choice = scraper::ChoiceByWord(option, value.toString()))
            if (auto* button = Find<QAbstractButton>(form, choice->control)) {
                // Checking one button unchecks the others of its group: none may tell.
                std::vector<std::unique_ptr<QSignalBlocker>> loading;
                // The vector keeps the blockers alive to the end of this block, past setChecked,
                // and then the signals are released.
                for (QWidget* control : ControlsOf(form, option))
                    loading.push_back(std::make_unique<QSignalBlocker>(control));
                button->setChecked(true);
            }
        break;
    case OptionKind::Lines:
        break;
    }
}

// A flag as the choices file holds it: "true" or "false".
QVariant ChoiceValue(const RunOption& option, const QVariant& stored) {
    // QSettings gives a flag back as text from an INI file, while one set earlier through the same
    // object can still be a bool and passes through unchanged. Any other text becomes an invalid
    // value, which ShowRemembered ignores.
    if (option.kind == OptionKind::Flag && stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        return text == u"true" || text == u"false" ? QVariant(text == u"true") : QVariant();
    }
    return stored;
}

} // namespace

void RestoreRemembered(QWidget& form, const QString& dir, QSettings& choices) {
    for (const RunOption& option : scraper::RunOptions()) {
        const QString key = QLatin1String(option.key);
        const QString path = option.file ? dir + QLatin1String(option.file) : QString();
        switch (option.remembered) {
        case Remembered::No:
            break;
        case Remembered::OwnFile:
            if (option.kind == OptionKind::Text && QFile::exists(path))
                ShowRemembered(
                    form, option,
                    lib::TrimBlanks(lib::enc::readTextFileLines(path).join(QLatin1String("\r\n"))));
            break;
        case Remembered::InChoices:
            // An earlier program's file is read once into the choices.
            if (!path.isEmpty() && QFile::exists(path)) {
                // The old file's value replaces the one under the key in the choices. The file is
                // removed even when it held no usable value, so that it is not tried again at the
                // next start.
                if (const std::optional<QVariant> former = FormerValue(option, path))
                    choices.setValue(key, *former);
                QFile::remove(path);
            }
            if (choices.contains(key))
                ShowRemembered(form, option, ChoiceValue(option, choices.value(key)));
            break;
        }
    }
}

void RememberChoices(const QWidget& form, QSettings& choices) {
    const scraper::RunSettings settings = ReadRunSettings(form);
    // ReadRunSettings leaves a default in a row that has no control; storing it would overwrite
    // whatever stands under that key, so such rows are skipped.
    for (const RunOption& option : scraper::RunOptions())
        if (option.remembered == Remembered::InChoices && !ControlsOf(form, option).isEmpty())
            choices.setValue(QLatin1String(option.key), option.get(settings));
}

void Remember(const QWidget& form, const RunOption& option, const QString& dir) {
    if (option.remembered != Remembered::OwnFile || option.kind != OptionKind::Text)
        return;
    // The whole form is read to get this one value, so what is written is the control's present
    // text, trimmed as RestoreRemembered also trims it on reading.
    const QString text = lib::TrimBlanks(option.get(ReadRunSettings(form)).toString());
    // A proxy with its login holds a password: for the user's eyes only.
    const bool owner = option.secret && scraper::ShownProxy(text) != text;
    lib::enc::writeTextFileLines(dir + QLatin1String(option.file), {text},
                                 owner ? lib::enc::FileAccess::OwnerOnly : lib::enc::FileAccess::Default);
}

} // namespace app
