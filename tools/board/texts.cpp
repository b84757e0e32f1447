/*
 * Stores Russian wording for job advertisements as compile-time pools and hands it out by category
 * or by kind of fragment. A category id leads through one switch to a pair of pools, duties and
 * requirements, while the remaining fragments (company names, people, streets, contact phrases)
 * each come from an accessor with no parameters. No mutable state is kept and nothing is picked,
 * joined or formatted here, so calls can come in any order. Several fragments carry their own
 * spaces and punctuation, and some are already written with HTML entities, so text assembled from
 * them depends on those exact characters.
 */
#include "tools/board/texts.h"

#include <array>

namespace board::texts {
namespace {

using namespace std::string_view_literals;

// The sv suffix makes class template argument deduction produce an array of string_view and count
// the entries itself. Every element must have the same type, so leaving sv off just one entry
// stops compilation. A missing comma is not caught: adjacent literals merge into one, and these
// seven duties would silently become six.
constexpr std::array kSalesDuties{
    "консультирование покупателей в торговом зале"sv,
    "работа на кассе, приём наличной и безналичной оплаты"sv,
    "выкладка товара по планограмме, контроль ценников"sv,
    "подмена кассира во время перерывов"sv,
    "выполнение плана продаж; работа с возражениями"sv,
    "ведение клиентской базы в CRM"sv,
    "приёмка товара, участие в инвентаризациях"sv,
};
// Entries in the duty and requirement pools start in lower case and have no closing punctuation,
// so they work as list items or inside a joined sentence. Keep new entries in that shape, or one
// item will stand out in the finished list.
constexpr std::array kSalesRequirements{
    "опыт работы в рознице от полугода"sv,
    "грамотная речь"sv,
    "знание кассовой дисциплины приветствуется"sv,
    "готовность к сменному графику 2/2"sv,
};
// A semicolon can be part of a single entry, as in the line on reconciling accounts. Text joined
// with "; " therefore can't be split back reliably: these six entries would come apart as seven
// pieces.
constexpr std::array kFinanceDuties{
    "ведение участка первичной документации"sv,
    "сверка расчётов с контрагентами; подготовка актов сверки"sv,
    "расчёт заработной платы, больничных и отпускных"sv,
    "подготовка и сдача отчётности в ФНС, СФР"sv,
    "работа с кассой и банком, авансовые отчёты"sv,
    "участие в подготовке управленческой отчётности"sv,
};
constexpr std::array kFinanceRequirements{
    "высшее экономическое образование"sv,
    "уверенное знание 1С:Бухгалтерия 8.3"sv,
    "опыт работы бухгалтером от 2 лет"sv,
    "знание налогового законодательства"sv,
};
constexpr std::array kItDuties{
    "разработка и сопровождение внутренних сервисов компании"sv,
    "администрирование серверов Linux и Windows, резервное копирование"sv,
    "написание и поддержка автотестов; ревью кода коллег"sv,
    "обработка заявок пользователей в службе поддержки"sv,
    "сбор и формализация требований, постановка задач разработчикам"sv,
    "настройка CI/CD, мониторинг и логирование"sv,
};
// The two pools of a category need not be equally long. Here there are four requirements against
// six duties, so index 5 is valid for duties but out of range here; take each index from the size
// of the pool being read.
constexpr std::array kItRequirements{
    "опыт коммерческой разработки от 1 года"sv,
    "знание SQL; понимание работы сетей TCP/IP"sv,
    "умение читать техническую документацию на английском языке"sv,
    "опыт работы с Git"sv,
};
constexpr std::array kTransportDuties{
    "доставка грузов по городу и области по маршрутному листу"sv,
    "доставка заказов клиентам; приём оплаты через терминал"sv,
    "планирование маршрутов, контроль сроков доставки"sv,
    "ведение путевой документации"sv,
    "контроль технического состояния автомобиля"sv,
};
constexpr std::array kTransportRequirements{
    "водительское удостоверение категории B, C"sv,
    "стаж вождения от 3 лет"sv,
    "знание города"sv,
    "наличие медицинской книжки"sv,
};
constexpr std::array kWarehouseDuties{
    "приёмка и отгрузка товара, сверка с накладными"sv,
    "комплектация заказов по ТСД"sv,
    "погрузочно-разгрузочные работы"sv,
    "работа на электропогрузчике и штабелёре"sv,
    "участие в инвентаризации; ведение учёта в WMS"sv,
};
// One category covers several jobs, so a requirement that fits only some of them names its
// audience in parentheses, as the forklift licence does. Without that note the entry would read as
// a demand on every warehouse applicant.
constexpr std::array kWarehouseRequirements{
    "опыт работы на складе приветствуется"sv,
    "удостоверение водителя погрузчика (для водителей погрузчика)"sv,
    "физическая выносливость"sv,
};
// Some rows hold two entries, so count commas rather than lines: three rows give five duties here.
// The same layout is used for the food and marketing duties.
constexpr std::array kProductionDuties{
    "наладка и обслуживание оборудования участка"sv,    "изготовление деталей по чертежам"sv,
    "сварка металлоконструкций полуавтоматом"sv,        "контроль качества выпускаемой продукции"sv,
    "разработка технологических карт и норм расхода"sv,
};
constexpr std::array kProductionRequirements{
    "среднее специальное или высшее техническое образование"sv,
    "умение читать чертежи"sv,
    "разряд не ниже 4-го"sv,
    "опыт работы на производстве от 1 года"sv,
};
constexpr std::array kBuildingDuties{
    "организация работ на объекте; контроль субподрядчиков"sv,
    "кладка кирпича и блоков, штукатурные работы"sv,
    "монтаж электропроводки и щитового оборудования"sv,
    "ведение исполнительной документации"sv,
    "показ объектов недвижимости, сопровождение сделок"sv,
};
constexpr std::array kBuildingRequirements{
    "опыт работы на строительных объектах от 2 лет"sv,
    "знание СНиП и ГОСТ"sv,
    "допуск по электробезопасности приветствуется"sv,
};
constexpr std::array kFoodDuties{
    "приготовление блюд по технологическим картам"sv, "обслуживание гостей зала, приём заказов"sv,
    "приготовление напитков, работа с кофемашиной"sv, "контроль сроков годности продуктов"sv,
    "выпечка хлеба и кондитерских изделий"sv,
};
constexpr std::array kFoodRequirements{
    "опыт работы в общепите от полугода"sv,
    "наличие санитарной книжки"sv,
    "знание стандартов обслуживания"sv,
};
constexpr std::array kMedicalDuties{
    "приём пациентов по записи; ведение медицинской документации"sv,
    "выполнение назначений врача, процедуры и перевязки"sv,
    "консультирование посетителей аптеки; приёмка и учёт лекарств"sv,
    "работа в МИС"sv,
};
constexpr std::array kMedicalRequirements{
    "высшее или среднее медицинское образование"sv,
    "действующий сертификат или аккредитация"sv,
    "опыт работы по специальности"sv,
};
constexpr std::array kEducationDuties{
    "проведение уроков по программе ФГОС"sv,
    "организация досуга детей, прогулки и занятия"sv,
    "подготовка учеников к ОГЭ и ЕГЭ"sv,
    "разработка методических материалов"sv,
};
constexpr std::array kEducationRequirements{
    "педагогическое образование"sv,
    "опыт работы с детьми"sv,
    "справка об отсутствии судимости"sv,
};
constexpr std::array kGuardDuties{
    "охрана объекта, пропускной режим"sv,
    "обход территории по графику"sv,
    "контроль видеонаблюдения и пожарной сигнализации"sv,
};
constexpr std::array kGuardRequirements{
    "удостоверение частного охранника 4-6 разряда"sv,
    "опыт работы в охране"sv,
};
constexpr std::array kOfficeDuties{
    "приём входящих звонков, встреча посетителей"sv,
    "ведение документооборота, работа с курьерскими службами"sv,
    "заказ канцелярии и воды; контроль работы офиса"sv,
    "ввод данных в учётную систему"sv,
};
constexpr std::array kOfficeRequirements{
    "уверенный пользователь ПК, MS Office"sv,
    "грамотная устная и письменная речь"sv,
    "опыт работы в офисе приветствуется"sv,
};
constexpr std::array kMarketingDuties{
    "ведение аккаунтов компании в соцсетях"sv,  "подготовка рекламных макетов и баннеров"sv,
    "написание текстов для сайта и рассылок"sv, "анализ рекламных кампаний; отчётность по KPI"sv,
    "раздача листовок у станции метро"sv,
};
constexpr std::array kMarketingRequirements{
    "портфолио"sv,
    "знание Figma или Adobe Photoshop"sv,
    "опыт работы с контекстной рекламой"sv,
};
constexpr std::array kHrDuties{
    "поиск и подбор персонала на линейные позиции"sv,
    "проведение собеседований; адаптация новых сотрудников"sv,
    "кадровое делопроизводство: приём, перевод, увольнение"sv,
    "организация обучения персонала"sv,
};
constexpr std::array kHrRequirements{
    "опыт массового подбора от 1 года"sv,
    "знание ТК РФ"sv,
    "опыт работы в 1С:ЗУП"sv,
};
constexpr std::array kLawDuties{
    "правовая экспертиза договоров"sv,
    "представление интересов компании в арбитражных судах"sv,
    "претензионная работа с контрагентами"sv,
    "сопровождение процедур банкротства"sv,
};
constexpr std::array kLawRequirements{
    "высшее юридическое образование"sv,
    "опыт судебной работы от 2 лет"sv,
};
constexpr std::array kBankDuties{
    "консультирование клиентов по продуктам банка"sv,
    "оформление кредитов и карт"sv,
    "продажа полисов ОСАГО и КАСКО"sv,
    "кассовое обслуживание клиентов"sv,
};
constexpr std::array kBankRequirements{
    "опыт работы в банке или страховании приветствуется"sv,
    "нацеленность на результат"sv,
};
constexpr std::array kCallDuties{
    "приём входящих звонков и обращений в чате"sv,
    "информирование клиентов о статусе заказа"sv,
    "исходящие звонки по базе клиентов"sv,
};
constexpr std::array kCallRequirements{
    "грамотная речь, приятный голос"sv,
    "скорость печати от 150 знаков в минуту"sv,
};
constexpr std::array kBeautyDuties{
    "оказание услуг клиентам салона"sv,
    "проведение персональных и групповых тренировок"sv,
    "консультирование по уходу, продажа косметики"sv,
};
constexpr std::array kBeautyRequirements{
    "профильное образование, сертификаты"sv,
    "опыт работы от 1 года"sv,
    "своя клиентская база приветствуется"sv,
};
constexpr std::array kTourismDuties{
    "подбор и бронирование туров"sv,
    "уборка номеров по стандартам отеля"sv,
    "заселение и выселение гостей"sv,
};
constexpr std::array kTourismRequirements{
    "опыт работы в гостинице или турагентстве"sv,
    "знание английского языка приветствуется"sv,
};
constexpr std::array kHousingDuties{
    "уборка придомовой территории"sv,
    "устранение аварийных ситуаций, ремонт сантехники"sv,
    "обслуживание электрооборудования здания"sv,
    "уборка помещений торгового центра"sv,
};
// The electrical clearance is limited to electricians in its own text because the matching duties
// also include cleaning, which doesn't call for it.
constexpr std::array kHousingRequirements{
    "опыт работы в ЖКХ приветствуется"sv,
    "группа допуска по электробезопасности (для электриков)"sv,
};
constexpr std::array kCarDuties{
    "диагностика и ремонт автомобилей"sv,
    "кузовной ремонт и покраска"sv,
    "шиномонтаж и балансировка колёс"sv,
    "приёмка автомобилей в ремонт, оформление заказ-нарядов"sv,
};
constexpr std::array kCarRequirements{
    "опыт работы в автосервисе от 1 года"sv,
    "наличие собственного инструмента приветствуется"sv,
};
constexpr std::array kFarmDuties{
    "контроль состояния посевов, агротехнические мероприятия"sv,
    "лечение и профилактика заболеваний животных"sv,
    "работа на тракторе МТЗ, вспашка и культивация"sv,
};
constexpr std::array kFarmRequirements{
    "профильное образование"sv,
    "удостоверение тракториста-машиниста (для трактористов)"sv,
};
// Figures such as the team of 15 are fixed text, not placeholders. An advertisement that states
// its own headcount elsewhere will not change this line.
constexpr std::array kTopDuties{
    "управление отделом продаж из 15 человек"sv,
    "разработка стратегии развития филиала"sv,
    "контроль выполнения бюджета"sv,
};
constexpr std::array kTopRequirements{
    "опыт руководящей работы от 5 лет"sv,
    "высшее образование, MBA приветствуется"sv,
};
constexpr std::array kPurchaseDuties{
    "поиск поставщиков, проведение закупочных процедур"sv,
    "участие в тендерах по 44-ФЗ и 223-ФЗ"sv,
    "контроль сроков поставки"sv,
};
constexpr std::array kPurchaseRequirements{
    "опыт работы в закупках от 1 года"sv,
    "знание 44-ФЗ"sv,
};
constexpr std::array kStarterDuties{
    "помощь наставнику в текущих задачах"sv,
    "расклейка объявлений по району"sv,
    "подсобные работы на объекте"sv,
};
constexpr std::array kStarterRequirements{
    "опыт не требуется, всему научим"sv,
    "готовность к подработке по выходным"sv,
};
constexpr std::array kHomeDuties{
    "присмотр за ребёнком 3 лет, прогулки, развивающие занятия"sv,
    "уход за пожилым человеком"sv,
    "уборка загородного дома, стирка и глажка"sv,
};
constexpr std::array kHomeRequirements{
    "рекомендации с предыдущих мест работы"sv,
    "медицинская книжка"sv,
};
// Fallback wording for ids without a case in forCategory, so it has to stay neutral enough for any
// profession.
constexpr std::array kGeneralDuties{
    "выполнение поручений руководителя"sv,
    "ведение отчётности по своему участку"sv,
};
// The smallest pool in the file, with a single entry. Code that draws two different requirements
// can't succeed here, and a loop that retries until it finds a second distinct one would never
// end.
constexpr std::array kGeneralRequirements{
    "ответственное отношение к работе"sv,
};

// Each template contains exactly one %s, where a company name belongs, and no other percent sign.
// The marker is ordinary text to string_view, so it shows up literally unless something replaces
// it. The sentences are built so that the name stays in the nominative: "Вектор" gives "Компания
// Вектор приглашает в команду нового сотрудника." without any declension.
constexpr std::array kIntros{
    "Компания %s приглашает в команду нового сотрудника."sv,
    "%s — один из лидеров рынка в своём регионе. Мы растём и ищем коллег!"sv,
    "В связи с открытием нового филиала %s расширяет штат."sv,
    "Мы — %s, работаем с 2004 года и ценим наших сотрудников."sv,
    "Приглашаем на работу в стабильную компанию %s."sv,
};
// The teamwork entry includes its double quotes as part of the value, and they are raw characters,
// not entities. They are harmless in HTML element text but would end a double-quoted attribute or
// a JSON string unless escaped there.
constexpr std::array kTraits{
    "ответственность"sv,
    "внимательность"sv,
    "пунктуальность"sv,
    "стрессоустойчивость"sv,
    "\"умение работать в команде\""sv,
    "коммуникабельность"sv,
    "доброжелательность"sv,
    "исполнительность"sv,
    "обучаемость"sv,
    "аккуратность"sv,
};
// The ampersand in the meals entry is already encoded, so escaping this pool again would turn
// &amp; into &amp;amp; and show the entity to the reader. The emoji and the rouble sign each take
// three bytes in UTF-8, so cutting a string at a byte offset can split them.
constexpr std::array kConditions{
    "оформление по ТК РФ с первого дня"sv,
    "белая заработная плата 2 раза в месяц"sv,
    "ДМС после испытательного срока"sv,
    "бесплатное питание &amp; форма"sv,
    "график 5/2, с 9:00 до 18:00"sv,
    "сменный график 2/2 по 12 часов"sv,
    "компенсация проезда"sv,
    "корпоративное обучение и карьерный рост"sv,
    "✅ премии по итогам месяца"sv,
    "бонусы до 15 000 ₽ за выполнение плана"sv,
    "скидки на продукцию компании"sv,
    "удобное расположение, рядом с метро"sv,
};
// Bare names without legal form or quotation marks, some of them several words long. In UTF-8
// size() counts bytes, not letters: "Нева" has 4 letters but 8 bytes. Several names contain "ё",
// which lies outside the contiguous Unicode range from "А" to "я", so range-based letter handling
// must treat it separately.
constexpr std::array kCompanyRoots{
    "Вектор"sv,         "Гранит"sv,         "Меридиан"sv,
    "Сибирский хлеб"sv, "Уральские зори"sv, "Волга"sv,
    "Восток"sv,         "Премьер"sv,        "Ромашка"sv,
    "Фортуна"sv,        "Каскад"sv,         "Прогресс"sv,
    "Энергомаш"sv,      "МегаСтрой"sv,      "Лидер"sv,
    "Атлант"sv,         "Континент"sv,      "Легион"sv,
    "Орион"sv,          "Гарант"sv,         "Спектр"sv,
    "Импульс"sv,        "Авангард"sv,       "Магистраль"sv,
    "Сфера"sv,          "Стандарт"sv,       "Доверие"sv,
    "Эталон"sv,         "Новый век"sv,      "Берёзка"sv,
    "Светлячок"sv,      "Малинка"sv,        "Колос"sv,
    "Дельта"sv,         "Омега"sv,          "Партнёр"sv,
    "Альянс"sv,         "Квант"sv,          "Ресурс"sv,
    "Профиль"sv,        "Горизонт"sv,       "Кристалл"sv,
    "Олимп"sv,          "Рубин"sv,          "Сапфир"sv,
    "Янтарь"sv,         "Тайга"sv,          "Байкал"sv,
    "Нева"sv,           "Кама"sv,           "Енисей"sv,
    "Ладога"sv,         "Северный ветер"sv, "Зелёный квартал"sv,
    "Пекарня №1"sv,     "Технопарк"sv,      "Агрокомплекс"sv,
    "Мостострой"sv,     "Теплосеть"sv,
};
// The joining character belongs to the suffix, because some forms take a hyphen and others a
// space. Append directly: "Вектор" with "-Сервис" gives "Вектор-Сервис", and with " Групп" gives
// "Вектор Групп". Adding a separator of your own would double it.
constexpr std::array kCompanySuffixes{
    ""sv,     ""sv,       ""sv,          "-Сервис"sv, "-Трейд"sv,  " Групп"sv,   " Плюс"sv, "-Авто"sv,
    "-Мед"sv, "-Строй"sv, "-Логистик"sv, " Ритейл"sv, "-Инвест"sv, " Холдинг"sv, "-Юг"sv,   "-Центр"sv,
};
// Repetition acts as weighting. "ООО" fills three of the eight slots, so a uniform pick returns it
// with probability 3/8 and each other form with 1/8. Removing the duplicates would change that mix
// to 1/6 each.
constexpr std::array kCompanyForms{
    "ООО"sv, "ООО"sv, "ООО"sv, "АО"sv, "ПАО"sv, "ЗАО"sv, "ГК"sv, "Торговый дом"sv,
};
// Names that contain an ampersand, stored in encoded form: "Дом &amp; Сад" is displayed as "Дом &
// Сад" once HTML is decoded. Comparing a decoded name with these entries fails unless both sides
// are brought to the same form.
constexpr std::array kAmpersandCompanies{
    "Рога &amp; Копыта"sv, "Смирнов &amp; партнёры"sv, "Хлеб &amp; Соль"sv,          "Дом &amp; Сад"sv,
    "Кофе &amp; Книги"sv,  "Сталь &amp; Бетон"sv,      "Петров, Сидоров &amp; Ко"sv,
};
constexpr std::array kAgencyRoots{
    "Персонал-Профи"sv, "Кадровый резерв"sv, "Работа Плюс"sv, "Штат"sv, "HR-Эксперт"sv, "Анкор-Персонал"sv,
};
// Russian patronymics and these surnames agree with gender, so a full name has to draw all its
// parts from the female pools or all from the male ones. The three female pools give 13 * 7 * 12 =
// 1092 combinations.
constexpr std::array kFemaleFirst{
    "Анна"sv,     "Мария"sv,     "Елена"sv, "Ольга"sv, "Татьяна"sv, "Наталья"sv, "Ирина"sv,
    "Светлана"sv, "Екатерина"sv, "Юлия"sv,  "Дарья"sv, "Алина"sv,   "Алёна"sv,
};
constexpr std::array kFemalePatronymics{
    "Сергеевна"sv, "Александровна"sv, "Викторовна"sv, "Игоревна"sv,
    "Андреевна"sv, "Дмитриевна"sv,    "Петровна"sv,
};
constexpr std::array kFemaleSurnames{
    "Кузнецова"sv, "Смирнова"sv, "Иванова"sv,  "Попова"sv,  "Соколова"sv, "Лебедева"sv,
    "Козлова"sv,   "Новикова"sv, "Морозова"sv, "Волкова"sv, "Фёдорова"sv, "Егорова"sv,
};
constexpr std::array kMaleFirst{
    "Андрей"sv, "Сергей"sv,   "Дмитрий"sv, "Алексей"sv, "Игорь"sv,   "Павел"sv,
    "Максим"sv, "Владимир"sv, "Николай"sv, "Артём"sv,   "Евгений"sv,
};
constexpr std::array kMalePatronymics{
    "Викторович"sv, "Сергеевич"sv, "Александрович"sv, "Петрович"sv, "Иванович"sv, "Олегович"sv,
};
// The first eleven surnames line up with the female pool, but the twelfth does not: "Орлов" here,
// "Егорова" there. An index therefore can't be used to convert a surname from one gender to the
// other.
constexpr std::array kMaleSurnames{
    "Кузнецов"sv, "Смирнов"sv, "Иванов"sv,  "Попов"sv,  "Соколов"sv, "Лебедев"sv,
    "Козлов"sv,   "Новиков"sv, "Морозов"sv, "Волков"sv, "Фёдоров"sv, "Орлов"sv,
};
// The street type is part of each entry and varies between street, embankment, avenue, highway and
// lane. Prefixing "ул. " in the caller would produce a double type such as "ул. пр-т Победы".
constexpr std::array kStreets{
    "ул. Ленина"sv,       "ул. Мира"sv,       "ул. Гагарина"sv,  "ул. Советская"sv,
    "ул. Садовая"sv,      "ул. Лесная"sv,     "ул. Пушкина"sv,   "ул. Школьная"sv,
    "ул. Молодёжная"sv,   "ул. Заводская"sv,  "наб. Речная"sv,   "пр-т Победы"sv,
    "ул. Карла Маркса"sv, "ш. Энтузиастов"sv, "пер. Почтовый"sv, "ул. 8 Марта"sv,
};
// Each suffix begins with a space and attaches directly to a job title, for example "Продавец"
// plus " в супермаркет". Trimming the entries would glue the words together.
constexpr std::array kTitleSuffixes{
    " в супермаркет"sv,  " (вахта)"sv,        " без опыта"sv,  " (подработка)"sv,
    " — ночные смены"sv, " в новый филиал"sv, " (удалённо)"sv, " со знанием 1С"sv,
};
// Departments and roles rather than people, so these contacts need no agreement in gender with the
// name pools.
constexpr std::array kStaffNames{
    "Отдел кадров"sv,
    "Служба персонала"sv,
    "HR-отдел"sv,
    "Менеджер по подбору"sv,
};
// Local parts only, in plain ASCII and without "@"; the domain pool leaves it out as well, so it
// must be inserted between the two. Eight mailboxes and six domains give 48 combinations.
constexpr std::array kMailboxes{
    "hr"sv, "job"sv, "rabota"sv, "kadry"sv, "personal"sv, "resume"sv, "info"sv, "otdel.kadrov"sv,
};
constexpr std::array kPublicMailDomains{
    "mail.ru"sv, "yandex.ru"sv, "gmail.com"sv, "bk.ru"sv, "list.ru"sv, "inbox.ru"sv,
};
// Each lead ends with its own separator, so a number can follow at once. In one entry that
// separator is &nbsp; instead of a space, which means that whitespace trimming leaves it alone and
// plain-text output shows the entity unless it is decoded.
constexpr std::array kPhoneLeads{
    "Звоните: "sv,
    "Тел.: "sv,
    "тел. "sv,
    "Телефон отдела кадров: "sv,
    "По всем вопросам звоните&nbsp;"sv,
    "Звоните &amp; пишите в WhatsApp: "sv,
    "Тел./WhatsApp: "sv,
    "Справки по телефону "sv,
};
constexpr std::array kMailLeads{
    "Резюме направляйте на "sv,
    "E-mail: "sv,
    "Пишите: "sv,
    "Резюме &amp; вопросы:&nbsp;"sv,
};
// Connects an e-mail address to text that comes before it, so each entry opens with punctuation or
// a space and closes with a space. Unlike the mail leads, these can't start a line: the result
// would begin with a comma, a semicolon or a blank.
constexpr std::array kMailJoins{
    ", пишите: "sv,
    "; e-mail: "sv,
    " или на почту "sv,
    ", резюме &amp; портфолио: "sv,
};
// Continues a preceding contact line with a name. The first variant starts with a full stop that
// closes the previous sentence, so text already ending in one would get two.
constexpr std::array kNameLeads{
    ". Контактное лицо: "sv,
    ", спросить: "sv,
    " — "sv,
};

} // namespace

// Each return fills the result by position, duties first and requirements second. Both members are
// initialised from the same kind of array, so swapping them may well compile and only show up in
// the finished text. A new category needs its pair of pools and a case here; without the case, its
// id gets the general wording.
CategoryTexts forCategory(int categoryId) {
    switch (categoryId) {
    case 1:
        return {kSalesDuties, kSalesRequirements};
    case 2:
        return {kFinanceDuties, kFinanceRequirements};
    case 3:
        return {kItDuties, kItRequirements};
    case 4:
        return {kTransportDuties, kTransportRequirements};
    case 5:
        return {kWarehouseDuties, kWarehouseRequirements};
    case 6:
        return {kProductionDuties, kProductionRequirements};
    case 7:
        return {kBuildingDuties, kBuildingRequirements};
    case 8:
        return {kFoodDuties, kFoodRequirements};
    case 9:
        return {kMedicalDuties, kMedicalRequirements};
    case 10:
        return {kEducationDuties, kEducationRequirements};
    case 11:
        return {kGuardDuties, kGuardRequirements};
    case 12:
        return {kOfficeDuties, kOfficeRequirements};
    case 13:
        return {kMarketingDuties, kMarketingRequirements};
    case 14:
        return {kHrDuties, kHrRequirements};
    case 15:
        return {kLawDuties, kLawRequirements};
    case 16:
        return {kBankDuties, kBankRequirements};
    case 17:
        return {kCallDuties, kCallRequirements};
    case 18:
        return {kBeautyDuties, kBeautyRequirements};
    case 19:
        return {kTourismDuties, kTourismRequirements};
    case 20:
        return {kHousingDuties, kHousingRequirements};
    case 21:
        return {kCarDuties, kCarRequirements};
    case 22:
        return {kFarmDuties, kFarmRequirements};
    case 23:
        return {kTopDuties, kTopRequirements};
    case 24:
        return {kPurchaseDuties, kPurchaseRequirements};
    case 25:
        return {kStarterDuties, kStarterRequirements};
    case 26:
        return {kHomeDuties, kHomeRequirements};
    // Catches every id outside 1 to 26, including zero and negative values, without reporting an
    // error. For example, 27 yields the two general duties and the one general requirement, so a
    // mistyped id shows only as bland text.
    default:
        return {kGeneralDuties, kGeneralRequirements};
    }
}

// The arrays sit in an unnamed namespace and have internal linkage, so other source files reach
// them only through these functions. Each accessor converts its whole array to the common Pool
// type, whatever its length, and keeps the entry order. The arrays and their literals have static
// storage duration, so views of the strings stay valid until the program ends.
Pool intros() {
    return kIntros;
}
Pool traits() {
    return kTraits;
}
Pool conditions() {
    return kConditions;
}
Pool companyRoots() {
    return kCompanyRoots;
}
Pool companySuffixes() {
    return kCompanySuffixes;
}
Pool companyForms() {
    return kCompanyForms;
}
// Entries are returned still encoded, so they need the same treatment as the other pools that
// contain entities.
Pool ampersandCompanies() {
    return kAmpersandCompanies;
}
Pool agencyRoots() {
    return kAgencyRoots;
}
Pool femaleFirst() {
    return kFemaleFirst;
}
Pool femalePatronymics() {
    return kFemalePatronymics;
}
Pool femaleSurnames() {
    return kFemaleSurnames;
}
// Combine with malePatronymics() and maleSurnames() only; together they allow 11 * 6 * 12 = 792
// full names.
Pool maleFirst() {
    return kMaleFirst;
}
Pool malePatronymics() {
    return kMalePatronymics;
}
Pool maleSurnames() {
    return kMaleSurnames;
}
Pool streets() {
    return kStreets;
}
Pool titleSuffixes() {
    return kTitleSuffixes;
}
Pool staffNames() {
    return kStaffNames;
}
Pool mailboxes() {
    return kMailboxes;
}
Pool publicMailDomains() {
    return kPublicMailDomains;
}
Pool phoneLeads() {
    return kPhoneLeads;
}
Pool mailLeads() {
    return kMailLeads;
}
Pool mailJoins() {
    return kMailJoins;
}
Pool nameLeads() {
    return kNameLeads;
}

} // namespace board::texts
