// Tests that depend on the system's code page set it and get the former one
// back when they end.
#pragma once

#include "encoding.h"

#include <QByteArray>

class ScopedSystemCodePage {
public:
    explicit ScopedSystemCodePage(const QByteArray& name) : saved_(enc::systemCodePage()) {
        enc::setSystemCodePage(name);
    }
    ~ScopedSystemCodePage() { enc::setSystemCodePage(saved_); }
    ScopedSystemCodePage(const ScopedSystemCodePage&) = delete;
    ScopedSystemCodePage& operator=(const ScopedSystemCodePage&) = delete;

private:
    QByteArray saved_;
};
