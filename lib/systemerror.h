// A failure the system or a library reports, told in Russian first with its
// own words after it in brackets: "Диск заполнен (No space left on device)".
// Pure functions over the failure's code; FileFailureOf gathers a file's.
#pragma once

#include <QFileDevice>
#include <QString>

namespace lib {

// The sentence for an errno value; empty when there is none for it.
QString ErrnoSentence(int error);

// "sentence (original)"; the one alone when the other is empty or the same.
QString InRussian(const QString& sentence, const QString& original);

// An errno value in Russian with the system's own text: "Диск заполнен (No space left on device)".
QString ErrnoText(int error);

// What a failed file operation left to tell by.
struct FileFailure {
    QFileDevice::FileError error = QFileDevice::UnspecifiedError;
    int systemError = 0; // errno of the failing call; 0 when it set none
    bool folder = false; // the path names a folder, which Qt reports in words of its own
    QString original;    // what Qt said (its errorString)
};

// The failure in Russian, with what Qt said: the errno's sentence when there
// is one, else the file error's kind.
QString FileFailureText(const FileFailure& failure);

// The failure of file's last operation; systemError the errno read right
// after it (cleared before it, so an older one is not taken for it).
FileFailure FileFailureOf(const QFileDevice& file, int systemError);

// FileFailureText of FileFailureOf: the line a caller appends after "не удалось … файл X: ".
QString FileErrorText(const QFileDevice& file, int systemError);

} // namespace lib
