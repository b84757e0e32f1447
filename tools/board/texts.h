// Russian word pools the generator draws from.
#pragma once

#include <span>
#include <string_view>

namespace board::texts {

using Pool = std::span<const std::string_view>;

struct CategoryTexts {
    Pool duties;
    Pool requirements;
};
// Duties and requirements typical of a category of the catalogue; general
// ones for a category the pools do not know.
CategoryTexts forCategory(int categoryId);

Pool intros();       // first paragraph; "%s" stands for the company
Pool traits();       // items of "Личные качества:"
Pool conditions();   // items of "Условия:"
Pool companyRoots(); // invented names
Pool companySuffixes();
Pool companyForms();
Pool ampersandCompanies(); // names with "&amp;" as the board sends them
Pool agencyRoots();
Pool femaleFirst();
Pool femalePatronymics();
Pool femaleSurnames();
Pool maleFirst();
Pool malePatronymics();
Pool maleSurnames();
Pool streets();
Pool titleSuffixes();
Pool staffNames(); // contact names without a person: "Отдел кадров"
Pool mailboxes();  // local parts of a company's e-mail addresses: "hr"
Pool publicMailDomains();
Pool phoneLeads(); // before a description's phones: "Звоните: "
Pool mailLeads();  // before an e-mail that opens the contacts: "Резюме направляйте на "
Pool mailJoins();  // before an e-mail after the phones: ", пишите: "
Pool nameLeads();  // before a contact person: ". Контактное лицо: "

} // namespace board::texts
