// The checks that refuse to run the program from an unpacked archive, from a
// temporary folder or without TLS support.
#pragma once

#include <QString>

#include <optional>

// The caption of the refusal's message box.
namespace app {

inline const QString kStartupCheckCaption = QStringLiteral("Внимание!");

// The refusal's text (lines joined by CR LF) for the program's folder path, or
// nothing when the program may run. The archive check comes first, then the
// temporary folder, then TLS. A folder named Temp in any letter case anywhere
// in the path fails, with "/" or "\" as separator; the last component counts
// too, so a path without its closing separator is read as a folder path.
std::optional<QString> StartupCheckMessage(const QString& folderPath, bool tlsAvailable);

} // namespace app
