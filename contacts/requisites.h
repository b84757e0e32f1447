// A company's registration numbers (ИНН, ОГРН, БИК, its accounts...), which
// descriptions give beside its name. Many of them are valid numbers to the
// phone library (a Moscow ИНН "7751..." reads as a Kazakh mobile, an ИНН of
// Yugra "86..." as a Russian city number), but written after their label
// they are what the label says.
#pragma once

#include <QStringView>

namespace contacts {

// Whether what begins at start in text is written right after a registration
// label: "ИНН 7751774931", "ИНН/КПП 7751774931/…", "р/с: 4070…", in any
// letter case, with blanks, a colon, a dot, "№" or a dash between, and the
// label a word of its own ("ДИНН 7751…" is no label).
bool AfterRegistrationLabel(QStringView text, qsizetype start);

} // namespace contacts
