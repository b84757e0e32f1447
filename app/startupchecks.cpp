/*
 * Decides from the program's folder path and the presence of TLS whether it may run. The first
 * check that fails picks the opening lines, and Lines adds the same closing advice to them; no
 * text means no objection.
 */
#include "app/startupchecks.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace app {

namespace {

QString Lines(QStringList lines) {
    lines.append(QStringLiteral("Для корректной работы программы извлеките файлы программы из архива в "
                                "отдельную папку. Это можно сделать, кликнув правой кнопкой мыши на "
                                "архиве и выбрав пункт меню \"Извлечь все\""));
    return lines.join(QStringLiteral("\r\n"));
}

bool HasTempFolder(const QString& folderPath) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = folderPath.split(separators);
    // Whole parts of the path are compared: "C:\Temp\app" matches, "C:\Templates\app" does not.
    return std::ranges::any_of(parts, [](const QString& part) {
        return part.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

std::optional<QString> StartupCheckMessage(const QString& folderPath, bool tlsAvailable) {
    // A folder with this mark may itself lie under Temp and match both tests; asked first, this
    // one gives the more exact message.
    if (folderPath.contains(QLatin1String("Rar$"), Qt::CaseSensitive))
        return Lines({QStringLiteral("Вы запустили программу изнутри архива!")});
    if (HasTempFolder(folderPath))
        return Lines({QStringLiteral("Программа запущена из временной папки!"),
                      QStringLiteral("Скорее всего, Вы запустили программу изнутри архива.")});
    if (!tlsAvailable)
        return Lines({QStringLiteral("Программа не обнаружила необходимые для работы файлы!"),
                      QStringLiteral("Вероятно, Вы запустили программу изнутри архива!")});
    return std::nullopt;
}

} // namespace app
