/*
 * Gathers bytes in a small buffer and writes them to a temporary file, which takes the asked name
 * when close() gets to the end. Failed writes go through fail(), which removes the temporary and
 * throws.
 */
#include "output/partfile.h"

#include "lib/failure.h"
#include "lib/systemerror.h"
#include "output/runlog.h"

#include <algorithm>
#include <cerrno>

namespace output {

namespace {

// Lines are gathered in a buffer of this size and written whenever it fills.
constexpr qsizetype kWriteBuffer = 1024;

} // namespace

BufferedFile::BufferedFile(const QString& path) : path_(path), file_(PartPathFor(path)) {
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw lib::Failure(
            QStringLiteral("не удалось создать файл %1: %2").arg(path, lib::FileErrorText(file_, errno)));
    buffer_.reserve(kWriteBuffer);
}

void BufferedFile::write(const QByteArray& bytes) {
    qsizetype from = 0;
    while (from < bytes.size()) {
        // Takes what still fits: 1500 bytes into an empty buffer go as 1024, flushed at once, then
        // 476 that wait.
        const qsizetype n = std::min(kWriteBuffer - buffer_.size(), bytes.size() - from);
        buffer_.append(bytes.constData() + from, n);
        from += n;
        if (buffer_.size() == kWriteBuffer)
            flush();
    }
}

void BufferedFile::close() {
    flush();
    errno = 0;
    if (!file_.flush())
        fail();
    file_.close();
    // Closing can fail too, so the name is given only after this check.
    if (file_.error() != QFileDevice::NoError)
        fail();
    CommitPart(path_);
}

void BufferedFile::flush() {
    errno = 0;
    if (!buffer_.isEmpty() && file_.write(buffer_) != buffer_.size())
        fail();
    buffer_.clear();
}

void BufferedFile::fail() {
    // Read first, as closing and removing the file may change errno.
    const QString reason = lib::FileErrorText(file_, errno);
    file_.close();
    file_.remove();
    throw lib::Failure(QStringLiteral("не удалось записать файл %1: %2").arg(path_, reason));
}

} // namespace output
