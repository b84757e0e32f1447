// A vacancy's description as plain text, where phones and addresses are looked for.
#pragma once

#include <QString>
#include <QStringView>

namespace contacts {

// The text of an HTML description: tags removed, those that end a line or a
// block (<br>, <p>, </li>, </div>, ...) made line breaks, CR LF and CR made
// LF, the usual entities and numeric character references decoded. A '<' or
// '&' that begins no tag or entity stays as it is.
QString DescriptionText(QStringView html);

} // namespace contacts
