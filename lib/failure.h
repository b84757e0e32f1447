// The one error type the program raises: a readable message, caught where a
// run or a handler reports it.
#pragma once

#include <QString>

#include <stdexcept>

class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()), text_(message) {}
    const QString& text() const noexcept { return text_; }

private:
    QString text_;
};
