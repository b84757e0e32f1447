// The desktop's "open" of a file or folder. The program that opens it is
// started and never waited for by the thread that asked: a desktop that takes
// long to find none, or runs the program until it is closed, holds up nothing.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace output {

// How the desktop's opener ended with a file or folder.
enum class Opened { Yes, NoProgram };

// The log lines of a file or folder the desktop has no program for.
QString FileNotOpenedText(const QString& path);
QString FolderNotOpenedText(const QString& path);

// Hands path to the desktop's opener (xdg-open where there is one, else the
// platform's services) and returns at once; done gets the outcome on the
// application's thread once the opener has ended. An opener that runs the
// program in its place (a desktop without a session of its own) ends with the
// program, and is left running should the application quit first. Any thread.
void OpenWithDesktop(const QString& path, std::function<void(Opened)> done);

// OpenWithDesktop for a caller that may wait (a worker, never the
// application's thread): the outcome when the opener ends within waitMs;
// otherwise empty, and a later outcome goes to late.
std::optional<Opened> OpenWithDesktopWaiting(const QString& path, int waitMs,
                                             std::function<void(Opened)> late);

} // namespace output
