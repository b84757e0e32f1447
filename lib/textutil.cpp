#include "lib/textutil.h"

#include "lib/encoding.h"
#include "lib/failure.h"

#include <QBuffer>

#include <algorithm>

QString StreamToText(QBuffer* stream, qint32 count) {
    if (stream == nullptr)
        return {};
    const qint64 size = stream->size();
    const qint64 wanted = (count <= 0 || count > size) ? size : count;
    if (!stream->seek(0))
        throw lib::Failure(QStringLiteral("Не удалось прочитать поток: %1").arg(stream->errorString()));
    const QByteArray bytes = stream->read(wanted);
    if (bytes.size() != wanted)
        throw lib::Failure(QStringLiteral("Не удалось прочитать поток: %1").arg(stream->errorString()));
    return lib::enc::fromSystemCodePage(bytes);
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

QString NullToEmpty(const QString& text) {
    return text == QLatin1String("null") ? QString() : text;
}

namespace lib {

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() < 33)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() < 33)
        --end;
    return text.mid(begin, end - begin);
}

QString SearchKey(const QString& text) {
    return TrimBlanks(text).toCaseFolded().replace(u'ё', u'е');
}

} // namespace lib
