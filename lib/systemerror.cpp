/*
 * Failure codes become Russian sentences with the system's or Qt's own words kept in brackets. Two
 * tables, one for errno values and one for Qt's file error kinds, feed a single joining function
 * that drops whichever half is empty. For a file, FileFailureOf first takes a snapshot of the
 * device's state and FileFailureText then words it, so the wording itself touches no disk. An
 * empty sentence is the signal between these steps that a table has nothing to say and the next
 * source should be tried.
 */
#include "lib/systemerror.h"

#include <QFileInfo>

#include <cerrno>
#include <system_error>

namespace lib {

// Callers test the result with isEmpty() to choose their own fallback, so a new case must return a
// non-empty sentence and the default must stay empty.
QString ErrnoSentence(int error) {
    switch (error) {
    case ENOSPC:
        return QStringLiteral("Диск заполнен");
#ifdef EDQUOT
    // Not a code of the C++ standard's own errno list, so a platform may lack the name; the guard
    // keeps the switch compiling there.
    case EDQUOT:
        return QStringLiteral("Исчерпана квота на диске");
#endif
    case ENOENT:
        return QStringLiteral("Нет такого файла или папки");
    case EISDIR:
        return QStringLiteral("На месте файла папка");
    case ENOTDIR:
        return QStringLiteral("Часть пути — файл, а не папка");
    case EACCES:
    case EPERM:
        return QStringLiteral("Нет прав доступа");
    case EROFS:
        return QStringLiteral("Файловая система только для чтения");
    case EEXIST:
        return QStringLiteral("Файл с таким именем уже есть");
    case ENAMETOOLONG:
        return QStringLiteral("Слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Открыто слишком много файлов");
    case EIO:
        return QStringLiteral("Ошибка чтения или записи диска");
    case EFBIG:
        return QStringLiteral("Файл слишком велик для этого диска");
    case ETXTBSY:
        return QStringLiteral("Файл занят: это запущенная программа");
    case EBUSY:
        return QStringLiteral("Файл занят");
    case ENOMEM:
        return QStringLiteral("Не хватает памяти");
    case EXDEV:
        return QStringLiteral("Файл нельзя перенести на другой диск");
    case ELOOP:
        return QStringLiteral("Символические ссылки пути ведут по кругу");
    case ENOTEMPTY:
        return QStringLiteral("Папка не пуста");
    default:
        return {};
    }
}

QString InRussian(const QString& sentence, const QString& original) {
    if (sentence.isEmpty())
        return original;
    if (original.isEmpty() || original == sentence)
        return sentence;
    // Both texts go in through one arg call, which fills the markers in a single pass: a "%1" or
    // "%2" inside the sentence stays as it is.
    return QStringLiteral("%1 (%2)").arg(sentence, original);
}

// A code without a sentence still shows its number: on Linux 32 gives "Ошибка системы 32 (Broken
// pipe)".
QString ErrnoText(int error) {
    const QString original = QString::fromLocal8Bit(std::generic_category().message(error));
    const QString sentence = ErrnoSentence(error);
    return InRussian(sentence.isEmpty() ? QStringLiteral("Ошибка системы %1").arg(error) : sentence,
                     original);
}

namespace {

// A file error's kind, when no errno says more.
QString FileErrorSentence(QFileDevice::FileError error) {
    // NoError gives the empty text, so InRussian leaves Qt's words alone instead of naming an
    // error that was not reported.
    switch (error) {
    case QFileDevice::NoError:
        return {};
    case QFileDevice::ReadError:
        return QStringLiteral("Ошибка чтения файла");
    case QFileDevice::WriteError:
        return QStringLiteral("Ошибка записи файла");
    case QFileDevice::FatalError:
        return QStringLiteral("Неустранимая ошибка файла");
    case QFileDevice::ResourceError:
        return QStringLiteral("Не хватает места на диске или памяти");
    case QFileDevice::OpenError:
        return QStringLiteral("Файл не открывается");
    case QFileDevice::AbortError:
        return QStringLiteral("Действие с файлом прервано");
    case QFileDevice::TimeOutError:
        return QStringLiteral("Файл не ответил вовремя");
    case QFileDevice::RemoveError:
        return QStringLiteral("Файл не удаляется");
    case QFileDevice::RenameError:
        return QStringLiteral("Файл не переименовывается");
    case QFileDevice::PositionError:
        return QStringLiteral("Ошибка перехода к месту в файле");
    case QFileDevice::ResizeError:
        return QStringLiteral("Размер файла не меняется");
    case QFileDevice::PermissionsError:
        return QStringLiteral("Нет прав доступа");
    case QFileDevice::CopyError:
        return QStringLiteral("Файл не копируется");
    case QFileDevice::UnspecifiedError:
        break;
    }
    return QStringLiteral("Неизвестная ошибка файла");
}

} // namespace

QString FileFailureText(const FileFailure& failure) {
    // Qt opens a folder for reading and then says so in a text of its own, with no errno.
    if (failure.folder)
        return InRussian(ErrnoSentence(EISDIR), failure.original);
    // The errno comes first because it is more exact: a WriteError with ENOSPC reads as a full
    // disk, and with 0 as a plain write error.
    QString sentence = ErrnoSentence(failure.systemError);
    if (sentence.isEmpty())
        sentence = FileErrorSentence(failure.error);
    return InRussian(sentence, failure.original);
}

// Call it before another operation on the file replaces its error state. The errno comes in as a
// value because the folder check asks the file system again and may change the global one. A
// device without a file name counts as no folder.
FileFailure FileFailureOf(const QFileDevice& file, int systemError) {
    return {file.error(), systemError, !file.fileName().isEmpty() && QFileInfo(file.fileName()).isDir(),
            file.errorString()};
}

QString FileErrorText(const QFileDevice& file, int systemError) {
    return FileFailureText(FileFailureOf(file, systemError));
}

} // namespace lib
