// Qt's own texts (the context menus of edits and panes, the standard buttons
// of message boxes) in Russian, from Qt's translation where the system keeps
// it; without that file they stay as Qt has them.
#pragma once

#include <QTranslator>

namespace app {

class TQtRussian final {
public:
    // Loads the translation and installs it for the whole application.
    TQtRussian();
    ~TQtRussian();
    Q_DISABLE_COPY_MOVE(TQtRussian)

    bool loaded() const { return loaded_; }

private:
    QTranslator translator_;
    bool loaded_ = false;
};

} // namespace app
