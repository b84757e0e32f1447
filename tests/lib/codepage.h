// Tests that depend on the system's code page set it and get the former one
// back when they end.
#pragma once

#include "lib/encoding.h"

#include <QByteArray>

class ScopedSystemCodePage {
public:
    explicit ScopedSystemCodePage(const QByteArray& name) : saved_(lib::enc::systemCodePage()) {
        lib::enc::setSystemCodePage(name);
    }
    ~ScopedSystemCodePage() { lib::enc::setSystemCodePage(saved_); }
    ScopedSystemCodePage(const ScopedSystemCodePage&) = delete;
    ScopedSystemCodePage& operator=(const ScopedSystemCodePage&) = delete;

private:
    QByteArray saved_;
};
