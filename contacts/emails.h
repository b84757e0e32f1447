// E-mail addresses written in a description's text.
#pragma once

#include <QStringList>
#include <QStringView>

namespace contacts {

// The addresses in text: local@domain.tld, also with the at written as
// "[at]", "(at)", "[собака]", "(собака)" (any letter case, blanks around
// allowed) and dots of the domain as "[dot]", "(dot)", "[точка]", "(точка)".
// Each is given back as local@domain with the domain in lower case; the
// domain ends with a top-level name of two or more letters of one script
// (so "рф" too), and a trailing dot, comma or hyphen is not part of it.
// Each address once (letter case aside), in the order of the text.
QStringList FindEmails(QStringView text);

} // namespace contacts
