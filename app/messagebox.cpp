/*
 * Shows modal notices and questions, or, while recording is on, notes each one in a list and
 * returns without opening a box. Notices go through show and questions through choose; both
 * consult the same unlocked file-level state. Turning recording on or off wipes that state, so
 * answerNext has to come after setRecording.
 */
#include "app/messagebox.h"

#include "lib/failure.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

#include <utility>

namespace app::AppMessageBox {

namespace {

bool recording = false;

bool OverWindow(const QWidget* parent) {
    // A widget can count as visible before its window is on the screen, hence the exposure test;
    // windowHandle() is null until a native window exists.
    const QWidget* window = parent ? parent->window() : nullptr;
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

QList<Shown> recorded;
std::optional<int> nextAnswer;

void show(QWidget* parent, Kind kind, const QString& title, const QString& text) {
    if (recording) {
        recorded.append({kind, title, text, OverWindow(parent)});
        return;
    }
    QMessageBox box(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void plain(QWidget* parent, const QString& title, const QString& text) {
    show(parent, Kind::Plain, title, text);
}

void error(QWidget* parent, const QString& text) {
    show(parent, Kind::Error, kApplicationTitle, text);
}

void error(QWidget* parent, const std::exception& failure) {
    const auto* own = dynamic_cast<const lib::Failure*>(&failure);
    error(parent, own ? own->text() : QString::fromLocal8Bit(failure.what()));
}

// Needs at least one answer: the first becomes the default button, the last the one for Escape.
int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& answers) {
    const int last = static_cast<int>(answers.size()) - 1;
    if (recording) {
        recorded.append({Kind::Question, title, text, OverWindow(parent)});
        // A prepared answer serves one question only. With three answers, 5 gives 2, -1 gives 0,
        // and none prepared gives 2.
        return std::clamp(std::exchange(nextAnswer, std::nullopt).value_or(last), 0, last);
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < answers.size(); ++i)
        buttons.append(
            box.addButton(answers[i], i == last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.setEscapeButton(buttons.back());
    box.exec();
    const qsizetype pressed = buttons.indexOf(box.clickedButton());
    return pressed < 0 ? last : static_cast<int>(pressed);
}

void setRecording(bool on) {
    recording = on;
    recorded.clear();
    nextAnswer.reset();
}

void answerNext(int index) {
    nextAnswer = index;
}

QList<Shown> takeRecorded() {
    return std::exchange(recorded, {});
}

} // namespace app::AppMessageBox
