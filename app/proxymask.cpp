#include "app/proxymask.h"

#include "scraper/proxy.h"

#include <QEvent>
#include <QLineEdit>

namespace app {

namespace {

// A field of the same kind laid over the one it masks, so that it looks the
// same in every style; clicks and keys go through to the field below, which
// does not paint while covered (its frame's soft corners would be drawn twice).
class TProxyMask final : public QLineEdit {
public:
    explicit TProxyMask(QLineEdit& edit) : QLineEdit(&edit), edit_(edit) {
        setObjectName(edit.objectName() + QLatin1String("Mask"));
        setFrame(edit.hasFrame());
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        edit.installEventFilter(this);
        sync();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
            return isVisible();
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
            sync();
            break;
        default:
            break;
        }
        return QLineEdit::eventFilter(watched, event);
    }

    // The field's text is read as it is painted: it may be set with its
    // signals blocked (restored settings), and the field's repaint repaints
    // this cover too. Empty, the cover shows the field's hint.
    void paintEvent(QPaintEvent* event) override {
        if (placeholderText() != edit_.placeholderText())
            setPlaceholderText(edit_.placeholderText());
        if (const QString shown = scraper::ShownProxy(edit_.text()); text() != shown) {
            setText(shown);
            // The login and host, not the end of a long text.
            setCursorPosition(0);
        }
        QLineEdit::paintEvent(event);
    }

private:
    void sync() {
        setGeometry(edit_.rect());
        setVisible(!edit_.hasFocus());
    }

    QLineEdit& edit_;
};

} // namespace

void MaskProxyPassword(QLineEdit& edit) {
    new TProxyMask(edit); // owned by the field, as its child
}

} // namespace app
