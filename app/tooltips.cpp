/*
 * Sets the Russian hover hints on the main form's proxy, connection, new-only and contacts
 * controls. The texts are fixed except the connections hint, which is built from the spin box's
 * own limits.
 */
#include "app/tooltips.h"

#include "app/mainform.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace app {

void SetToolTips(TMainForm& form) {
    // The forms only: the field's own text, which may hold a password, never shows here.
    form.ProxyEdit->setToolTip(
        QStringLiteral("Прокси в одном из видов:\n"
                       "адрес:порт\n"
                       "логин:пароль@адрес:порт\n"
                       "socks5://адрес:порт\n"
                       "Порт — число от 1 до 65535. Пароль, пока поле не в фокусе, показан как ***.\n"
                       "Несколько прокси — через пробел или запятую, слово «напрямую» — свой адрес: "
                       "запросы идут через исправные по очереди, отклонённый сайтом прокси "
                       "откладывается и проверяется позже."));
    // Reading the limits from the control keeps the hint in step with it: limits of 1 and 8 read
    // "от 1 до 8". The text is a snapshot, so a range changed later needs this function called
    // again.
    const QString connections =
        QStringLiteral("Сколько запросов к сайту идёт одновременно (от %1 до %2). Больше — быстрее; "
                       "если сайт начинает отказывать, уменьшите.")
            .arg(form.ConnectionsSpinBox->minimum())
            .arg(form.ConnectionsSpinBox->maximum());
    // Box and label share one text, so pointing at either shows the same hint.
    form.ConnectionsSpinBox->setToolTip(connections);
    form.ConnectionsLabel->setToolTip(connections);
    form.OnlyNewCheckBox->setToolTip(
        QStringLiteral("Пропускать вакансии, собранные прошлыми сборами (их хранит файл vacancies.sqlite "
                       "рядом с программой): их карточки не загружаются, в результаты они не попадают."));
    // The column and sheet names are typed in by hand; renaming them in the export means editing
    // this text too.
    form.ContactsCheckBox->setToolTip(
        QStringLiteral("Искать телефоны и e-mail и в тексте описания вакансии, даже без карточек. Найденное "
                       "идёт в Excel (столбцы «Телефоны из описания», «E-mail из описания» и лист "
                       "«Работодатели») и в базу; файл .csv остаётся прежним."));
}

} // namespace app
