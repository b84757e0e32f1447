#include "app/messagebox.h"

#include "lib/failure.h"

#include <QMessageBox>

#include <utility>

namespace app::AppMessageBox {

namespace {

bool recording = false;
QList<Shown> recorded;

void show(QWidget* parent, Kind kind, const QString& title, const QString& text) {
    if (recording) {
        recorded.append({kind, title, text});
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

void setRecording(bool on) {
    recording = on;
    recorded.clear();
}

QList<Shown> takeRecorded() {
    return std::exchange(recorded, {});
}

} // namespace app::AppMessageBox
