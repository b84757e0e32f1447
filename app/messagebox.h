// Every message box of the window goes through here. A test switches on
// recording: a box is then noted and answered with OK at once, never shown.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

class QWidget;

namespace app {

// The application's title: window caption and caption of boxes without their own.
inline const QString kApplicationTitle = QStringLiteral("Парсер вакансий Trudomir");

namespace AppMessageBox {

enum class Kind { Plain, Error, Question };

struct Shown {
    Kind kind;
    QString title;
    QString text;
    // Whether its window was on the screen (shown and exposed) when it came.
    bool overWindow = false;
};

// A box with an OK button and no icon.
void plain(QWidget* parent, const QString& title, const QString& text);
// The application's standard error box: the application's title, an error
// icon, the failure's own text.
void error(QWidget* parent, const QString& text);
void error(QWidget* parent, const std::exception& failure);

// A box with one button per answer: the index of the one pressed, the last
// when the box is closed another way. Recording answers with answerNext's.
int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& answers);

void setRecording(bool on);
// The answer a recorded choose() gives, once; the last answer when none is set.
void answerNext(int index);
QList<Shown> takeRecorded();

} // namespace AppMessageBox

} // namespace app
