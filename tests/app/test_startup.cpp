/*
 * Checks StartupCheckMessage against a table of folder paths and TLS flags: whether it refuses to
 * start, and with exactly which text. A row of kStartupCases names the expected Refusal,
 * ExpectedLines turns that into the lines of the message, and the parameterised test compares
 * them, joined with CRLF, with what the function returned. The rows also fix the order of the
 * checks: the archive marker comes before the temporary folder, and both come before missing TLS.
 */
#include "app/startupchecks.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>

using namespace app;

namespace {

enum class Refusal { None, Archive, TempFolder, Tls };

struct StartupCase {
    const char* name;
    const char* folderPath;
    bool tls;
    Refusal expected;
};

// The archive marker counts with its exact case, so rar$ex1 and RAR$EX1 pass. The temporary folder
// counts as a whole path component in any case and between either kind of separator: tEmP refuses,
// while Temperature, MyTemp and tmp pass.
const StartupCase kStartupCases[] = {
    {"PlainFolder", "/home/user/trudomir/", true, Refusal::None},
    {"ArchiveFolder", "/tmp/Rar$EXa1234.5678/", true, Refusal::Archive},
    {"ArchiveInsideWindowsTemp", "C:\\Users\\u\\AppData\\Local\\Temp\\Rar$EXa0.123\\", true,
     Refusal::Archive},
    {"ArchiveWinsOverMissingTls", "/home/u/Rar$EX1/", false, Refusal::Archive},
    {"ArchiveMarkerLowerCasePasses", "/home/u/rar$ex1/", true, Refusal::None},
    {"ArchiveMarkerUpperCasePasses", "/home/u/RAR$EX1/", true, Refusal::None},
    {"TempFolder", "/home/u/Temp/app/", true, Refusal::TempFolder},
    {"TempUpperCase", "/home/u/TEMP/app/", true, Refusal::TempFolder},
    {"TempWindowsSeparators", "C:\\Users\\u\\AppData\\Local\\temp\\app\\", true, Refusal::TempFolder},
    {"TempMixedSeparators", "C:/data\\tEmP/app/", true, Refusal::TempFolder},
    {"TempAsLastComponentWithoutSeparator", "/x/Temp", true, Refusal::TempFolder},
    {"TempWinsOverMissingTls", "/home/u/temp/", false, Refusal::TempFolder},
    {"TemperaturePasses", "/home/u/Temperature/", true, Refusal::None},
    {"MyTempPasses", "/home/u/MyTemp/", true, Refusal::None},
    {"TmpPasses", "/tmp/app/", true, Refusal::None},
    {"NoTls", "/home/u/app/", false, Refusal::Tls},
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row with it; without it
// the struct would appear as raw bytes.
void PrintTo(const StartupCase& c, std::ostream* out) {
    *out << c.folderPath << (c.tls ? "" : " without TLS");
}

class StartupCheck : public ::testing::TestWithParam<StartupCase> {};

const QString kLastLine = QStringLiteral(
    "Для корректной работы программы извлеките файлы программы из архива в отдельную папку. Это можно "
    "сделать, кликнув правой кнопкой мыши на архиве и выбрав пункт меню \"Извлечь все\"");

QStringList ExpectedLines(Refusal refusal) {
    switch (refusal) {
    case Refusal::Archive:
        return {QStringLiteral("Вы запустили программу изнутри архива!"), kLastLine};
    case Refusal::TempFolder:
        return {QStringLiteral("Программа запущена из временной папки!"),
                QStringLiteral("Скорее всего, Вы запустили программу изнутри архива."), kLastLine};
    case Refusal::Tls:
        return {QStringLiteral("Программа не обнаружила необходимые для работы файлы!"),
                QStringLiteral("Вероятно, Вы запустили программу изнутри архива!"), kLastLine};
    case Refusal::None:
        break;
    }
    // Reached for None; the test returns before it would ask for these lines.
    return {};
}

TEST_P(StartupCheck, refusesWithTheRightMessage) {
    const StartupCase& c = GetParam();
    const std::optional<QString> message = StartupCheckMessage(QString::fromUtf8(c.folderPath), c.tls);
    if (c.expected == Refusal::None) {
        EXPECT_FALSE(message.has_value()) << message.value_or(QString()).toStdString();
        return;
    }
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->toStdString(), ExpectedLines(c.expected).join(QStringLiteral("\r\n")).toStdString());
}

// The row's name becomes part of the test's name, so it must be unique and hold just letters and
// digits.
INSTANTIATE_TEST_SUITE_P(FolderPaths, StartupCheck, ::testing::ValuesIn(kStartupCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
