// Keeps child widgets attached to edges of their parent when it is resized,
// so the window keeps the fixed design geometry at its initial size and
// stretches or moves the anchored controls from there.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

// Where a rectangle placed at design time goes when its parent grows or
// shrinks: anchored to both opposite edges it stretches, to the far edge
// alone it moves, to the near edge alone (or neither) it stays.
namespace app {

QRect AnchoredRect(const QRect& designed, const QSize& parentDesigned, const QSize& parentNow,
                   Qt::Edges anchors);

class TAnchors final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Takes the widget's present geometry and its parent's present size as
    // the design; later resizes of the parent move or stretch the widget.
    void add(QWidget* widget, Qt::Edges anchors);
    // The widget's present geometry, in its parent's present size, becomes its
    // design (a control that gives room to another shown beside it).
    void redesign(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* widget;
        QRect designed;
        QSize parentDesigned;
        Qt::Edges anchors;
    };
    QList<Entry> entries_;
    QList<QObject*> watchedParents_;
};

} // namespace app
