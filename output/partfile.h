// A file written under its temporary name (PartPathFor) through a small
// buffer and given its own name once whole (CommitPart): a kill or a full
// disk never leaves a part of it under that name.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace output {

class BufferedFile {
public:
    // Raises lib::Failure when the temporary cannot be made.
    explicit BufferedFile(const QString& path);

    // Each raises lib::Failure (the temporary removed) when the disk refuses.
    void write(const QByteArray& bytes);
    void close();

private:
    void flush();
    [[noreturn]] void fail();

    const QString path_;
    QFile file_;
    QByteArray buffer_;
};

} // namespace output
