#include "app/mainform.h"
#include "app/messagebox.h"
#include "app/qtrussian.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The title is the application's name only: a display name would be added
    // to every caption, so "Внимание!" would not stand alone.
    QApplication::setApplicationName(app::kApplicationTitle);
    const app::TQtRussian qtRussian;

    TMainForm MainForm;
    MainForm.show();
    // A refused start ends here, after its message, and counts as a clean exit.
    if (MainForm.StartupRejected())
        return 0;
    return QApplication::exec();
}
