// Failures the system and Qt report, told in Russian first with their own words in brackets.
#include "lib/systemerror.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <system_error>

using namespace lib;

namespace {

// Turns the result into a std::string, so that EXPECT_EQ compares it with a plain UTF-8 literal by
// content and prints it readably on a mismatch.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Asks the C++ library for the text of an errno instead of spelling it out, so the expected
// brackets follow the wording of the system the test runs on. The message comes as bytes in the
// local encoding.
QString SystemText(int error) {
    return QString::fromLocal8Bit(std::generic_category().message(error));
}

TEST(ErrnoText, theRussianSentenceFirstAndTheSystemsTextInBrackets) {
    // EACCES and EPERM share one sentence, so only the system's text in brackets tells them apart.
    const struct {
        int error;
        const char* sentence;
    } cases[] = {
        {ENOSPC, "Диск заполнен"},
        {EDQUOT, "Исчерпана квота на диске"},
        {ENOENT, "Нет такого файла или папки"},
        {EISDIR, "На месте файла папка"},
        {ENOTDIR, "Часть пути — файл, а не папка"},
        {EACCES, "Нет прав доступа"},
        {EPERM, "Нет прав доступа"},
        {EROFS, "Файловая система только для чтения"},
        {EEXIST, "Файл с таким именем уже есть"},
        {ENAMETOOLONG, "Слишком длинное имя файла"},
        {EMFILE, "Открыто слишком много файлов"},
        {EIO, "Ошибка чтения или записи диска"},
        {EFBIG, "Файл слишком велик для этого диска"},
        {ENOMEM, "Не хватает памяти"},
        {EXDEV, "Файл нельзя перенести на другой диск"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ErrnoSentence(c.error), QString::fromUtf8(c.sentence));
        // Both texts go into one arg call, which fills the places in a single pass: a percent sign
        // inside the first text could not be taken for a place for the second.
        EXPECT_EQ(ErrnoText(c.error),
                  QStringLiteral("%1 (%2)").arg(QString::fromUtf8(c.sentence), SystemText(c.error)));
    }
    // One without a sentence of its own still begins in Russian.
    EXPECT_TRUE(ErrnoSentence(EPROTO).isEmpty());
    // With no sentence of its own, the number itself goes into the Russian part. Chained arg calls
    // fill the lowest place first: %1 gets the number, then %2 the system's text.
    EXPECT_EQ(ErrnoText(EPROTO),
              QStringLiteral("Ошибка системы %1 (%2)").arg(EPROTO).arg(SystemText(EPROTO)));
}

// Brackets appear only when both texts are there and differ. With either one empty the other
// stands bare, and two equal texts are given once.
TEST(InRussian, eitherAloneWhenTheOtherSaysNothingMore) {
    EXPECT_EQ(InRussian(QStringLiteral("Диск заполнен"), QStringLiteral("No space left on device")),
              QStringLiteral("Диск заполнен (No space left on device)"));
    EXPECT_EQ(InRussian(QStringLiteral("Диск заполнен"), {}), QStringLiteral("Диск заполнен"));
    EXPECT_EQ(InRussian({}, QStringLiteral("disk I/O error")), QStringLiteral("disk I/O error"));
    EXPECT_EQ(InRussian(QStringLiteral("Нет прав доступа"), QStringLiteral("Нет прав доступа")),
              QStringLiteral("Нет прав доступа"));
}

// What Qt says of a file: by its errno when there is one, else by the kind
// of failure; a folder by name, as Qt gives no errno for it.
TEST(FileFailureText, theErrnoFirstThenAFolderThenTheKindOfFailure) {
    // The order of precedence shows in rows that could be read two ways. ENOSPC wins over both
    // ResourceError and WriteError; the folder flag wins over OpenError when errno is 0. EPROTO
    // has no sentence, so that row falls through to the kind of failure, "Файл не открывается",
    // and not to the numbered "Ошибка системы" of ErrnoText.
    const struct {
        const char* name;
        FileFailure failure;
        const char* text;
    } cases[] = {
        {"fullDisk",
         {QFileDevice::ResourceError, ENOSPC, false, QStringLiteral("No space left on device")},
         "Диск заполнен (No space left on device)"},
        {"fullDiskQtCouldNotName",
         {QFileDevice::WriteError, ENOSPC, false, QStringLiteral("Unknown error")},
         "Диск заполнен (Unknown error)"},
        {"folderOpenedAsAFile",
         {QFileDevice::OpenError, 0, true, QStringLiteral("file to open is a directory")},
         "На месте файла папка (file to open is a directory)"},
        {"noSuchFile",
         {QFileDevice::OpenError, ENOENT, false, QStringLiteral("No such file or directory")},
         "Нет такого файла или папки (No such file or directory)"},
        {"writeWithoutErrno",
         {QFileDevice::WriteError, 0, false, QStringLiteral("Unknown error")},
         "Ошибка записи файла (Unknown error)"},
        {"resourceWithoutErrno",
         {QFileDevice::ResourceError, 0, false, QStringLiteral("Unknown error")},
         "Не хватает места на диске или памяти (Unknown error)"},
        {"openWithAnErrnoOfNoSentence",
         {QFileDevice::OpenError, EPROTO, false, QStringLiteral("Protocol error")},
         "Файл не открывается (Protocol error)"},
        {"nothingKnown",
         {QFileDevice::UnspecifiedError, 0, false, QStringLiteral("Unknown error")},
         "Неизвестная ошибка файла (Unknown error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8(FileFailureText(c.failure)), c.text);
    }
}

// Failures made for real: a folder where a file is read or written, a file
// where a folder is due, a missing folder, a device that is always full.
TEST(FileErrorText, realFailuresOfQtFilesReadInRussian) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // Opening for writing creates the file, empty. It is needed below as a path's middle part that
    // is not a folder.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // Clears errno before opening, because a failure that Qt finds by itself may leave it
    // untouched and an older value would then pass for the cause. It is read straight after the
    // attempt, while the QFile still holds its own error.
    const auto openFailure = [](const QString& path, QIODevice::OpenMode mode) {
        QFile file(path);
        errno = 0;
        EXPECT_FALSE(file.open(mode)) << path.toStdString();
        return FileErrorText(file, errno);
    };
    // Only the beginning is compared for a folder, up to the opening bracket, so the words inside
    // are left open.
    EXPECT_TRUE(openFailure(dir.filePath(QStringLiteral("folder")), QIODevice::ReadOnly)
                    .startsWith(QStringLiteral("На месте файла папка (")));
    EXPECT_TRUE(openFailure(dir.filePath(QStringLiteral("folder")), QIODevice::WriteOnly)
                    .startsWith(QStringLiteral("На месте файла папка (")));
    // WriteOnly creates a missing file but not a missing parent folder, so the open fails with
    // ENOENT.
    EXPECT_EQ(openFailure(dir.filePath(QStringLiteral("missing/file")), QIODevice::WriteOnly),
              QStringLiteral("Нет такого файла или папки (No such file or directory)"));
    EXPECT_EQ(openFailure(dir.filePath(QStringLiteral("plain/file")), QIODevice::WriteOnly),
              QStringLiteral("Часть пути — файл, а не папка (Not a directory)"));

    // The skip leaves the test at once, so this part comes last: the checks above have run by then
    // on systems without the device.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    errno = 0;
    // QFile buffers what it is given, so write may accept all 4096 bytes and the full disk show
    // only at flush. If write fails, flush is not called, and errno stays that of the step that
    // failed.
    const bool written = full.write(QByteArray(4096, 'x')) == 4096 && full.flush();
    EXPECT_FALSE(written);
    EXPECT_EQ(FileErrorText(full, errno), QStringLiteral("Диск заполнен (No space left on device)"));
}

} // namespace
