// A smooth progress bar filled with a gradient, its numbers written on it. A
// maximum of 0 shows an empty bar (the job sets it so), where QProgressBar
// would show a busy animation.
#pragma once

#include "app/timeleft.h"

#include <QColor>
#include <QProgressBar>

#include <functional>

namespace app {

class TGradientProgressBar final : public QProgressBar {
    Q_OBJECT

public:
    TGradientProgressBar(const QColor& from, const QColor& to, QWidget* parent = nullptr);

    // The filled width for a bar of the given inner width.
    static int FilledWidth(int innerWidth, int position, int minimum, int maximum);

    // "N из M, осталось K"; of a stopped run, "N из M".
    QString numbers() const;
    // What the bar shows: its numbers, with the time left when shown.
    QString text() const override;
    // The page bar adds the time left once a few pages are done.
    void setTimeLeftShown(bool shown);
    // A page is done at the bar's position: the pace of the time left.
    void pageDone();
    // A new run: no pace yet, and what is left counts again.
    void beginRun();
    // The user holds the run: that time is no part of the pace.
    void setUserPaused(bool paused);
    // The run stopped before its end: the numbers stay, without what is left.
    void showStopped();
    // The milliseconds of a steady clock the pace is measured with.
    void setClock(std::function<qint64()> clock);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor from_;
    QColor to_;
    bool timeLeftShown_ = false;
    bool stopped_ = false;
    TPagePace pace_;
    TWorkClock work_;
    std::function<qint64()> clock_;
};

} // namespace app
