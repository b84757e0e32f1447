// A smooth progress bar filled with a gradient. A maximum of 0 shows an empty
// bar (the job sets it so), where QProgressBar would show a busy animation.
#pragma once

#include <QColor>
#include <QProgressBar>

namespace app {

class TGradientProgressBar final : public QProgressBar {
    Q_OBJECT

public:
    TGradientProgressBar(const QColor& from, const QColor& to, QWidget* parent = nullptr);

    // The filled width for a bar of the given inner width.
    static int FilledWidth(int innerWidth, int position, int minimum, int maximum);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor from_;
    QColor to_;
};

} // namespace app
