#include "app/mainform.h"
#include "app/messagebox.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(app::kApplicationTitle);
    QApplication::setApplicationDisplayName(app::kApplicationTitle);

    TMainForm MainForm;
    MainForm.show();
    // A refused start ends here, after its message, and counts as a clean exit.
    if (MainForm.StartupRejected())
        return 0;
    return QApplication::exec();
}
