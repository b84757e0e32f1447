// Expected bytes of the results file and the small files in Windows-1251, as
// the program writes them.
#pragma once

#include "lib/encoding.h"

#include <QByteArray>
#include <QStringView>

inline QByteArray ToCp1251(QStringView text, qsizetype* replaced = nullptr) {
    QByteArray bytes;
    const qsizetype count = lib::enc::appendCp1251(bytes, text);
    if (replaced)
        *replaced = count;
    return bytes;
}
