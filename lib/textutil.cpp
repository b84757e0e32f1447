#include "textutil.h"

#include "encoding.h"
#include "failure.h"

#include <QBuffer>

#include <algorithm>

QString StreamToText(QBuffer* stream, qint32 count) {
    if (stream == nullptr)
        return {};
    const qint64 size = stream->size();
    const qint64 wanted = (count <= 0 || count > size) ? size : count;
    if (!stream->seek(0))
        throw Failure(QStringLiteral("Cannot read the stream: %1").arg(stream->errorString()));
    const QByteArray bytes = stream->read(wanted);
    if (bytes.size() != wanted)
        throw Failure(QStringLiteral("Cannot read the stream: %1").arg(stream->errorString()));
    return enc::fromSystemCodePage(bytes);
}

qint32 LastPosInPrefix(const QString& sub, const QString& text, qint32 n) {
    const qsizetype prefix = std::min<qsizetype>(n, text.size());
    if (sub.isEmpty() || prefix < sub.size())
        return 0;
    // The last start of a match is also the last one of the overlapping
    // matches; it lies at most sub's length before the end of the prefix.
    const qsizetype at = text.lastIndexOf(sub, prefix - sub.size());
    return at < 0 ? 0 : static_cast<qint32>(at + 1);
}

void SplitToList(const QString& text, const QString& delimiter, QStringList& list) {
    if (delimiter.isEmpty()) {
        list.append(text);
        return;
    }
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(delimiter, from)) >= 0; from = at + delimiter.size())
        pieces.append(text.mid(from, at - from));
    pieces.append(text.mid(from));
    // The caller's list changes in one step, after every piece is known.
    list.append(pieces);
}
