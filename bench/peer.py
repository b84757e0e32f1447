#!/usr/bin/env python3
"""The same run as trudomir-collect, written the way a user would script it:
requests.Session, json, csv. bench/run times it beside the runner; it writes
the same fourteen columns in Windows-1251."""
import argparse
import csv
import json
import sys
from concurrent.futures import ThreadPoolExecutor

import requests

USER_AGENT = ("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/55.0.2883.87 Safari/537.36")
PERIODS = {"all": "", "day": "&period=today", "3days": "&period=three", "week": "&period=week",
           "month": "&period=month"}
OFFSET_CAP = 9950
PHONES_NOTICE = "Галочка 'заходить в карточки' отключена"
HEADER = ["URL", "Вакансия", "Компания", "Зарплата", "Вакансия №", "Добавлена", "Обновлена", "Занятость",
          "Место работы", "Описание", "Личные качества", "Контакт", "Email", "Телефоны"]
TRAITS = "Личные качества:"
BLANKS = "".join(chr(c) for c in range(33))


MISSING = object()


def member(value, *path):
    """The value at path, or MISSING when a name is absent or a step is not an object."""
    for name in path:
        if not isinstance(value, dict) or name not in value:
            return MISSING
        value = value[name]
    return value


def text(value):
    """A JSON value as the runner's reader gives it: absent is empty, null is "null"."""
    if value is MISSING:
        return ""
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, (dict, list)):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return str(value)


def not_null(value):
    return "" if value == "null" else value


def date(value):
    if len(value) >= 8 and value[4] == "-" and value[7] == "-":
        return value[8:10] + "." + value[5:7] + "." + value[:4]
    return value


def traits(description):
    start = description.find(TRAITS)
    if start < 0:
        return ""
    end = description.find("</", start)
    if end < 0:
        end = len(description)
    return description[start + len(TRAITS):end]


def field(value):
    # A spreadsheet would run a value that starts like a formula.
    if value and value[0] in "=+-@\t\r":
        return "'" + value
    return value


def contact_values(source):
    contact = member(source, "contact")
    if contact is MISSING:
        return "", "", ""
    name = text(member(contact, "name")).strip(BLANKS)
    phones = ""
    listed = member(contact, "phones")
    for phone in listed if isinstance(listed, list) else []:
        # Empty phones before the first real one leave no separator, as in the runner.
        phones = phones + "; " + text(member(phone, "phone")) if phones else text(member(phone, "phone"))
    return name, text(member(contact, "email")), phones


def row(item, site_root, card):
    url = text(member(item, "canonical_url"))
    if "://" not in url:
        url = site_root + url
    description = (text(member(item, "description")).replace("\r\n", "<br>").replace('"', "&quot;")
                   .replace("&amp;", "&"))
    name, email, phones = contact_values(card if card is not None else item)
    if card is None:
        phones = PHONES_NOTICE
    return [url, text(member(item, "header")), text(member(item, "company", "title")).replace("&amp;", "&"),
            text(member(item, "salary")), text(member(item, "id")), date(text(member(item, "add_date"))),
            date(text(member(item, "mod_date"))), text(member(item, "working_type", "title")),
            not_null(text(member(item, "contact", "address"))), description, traits(description),
            not_null(name), not_null(email), phones]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--site-root", required=True)
    parser.add_argument("--api-root", required=True)
    parser.add_argument("--period", choices=PERIODS, default="3days")
    parser.add_argument("--cards", action="store_true")
    parser.add_argument("--out", required=True)
    parser.add_argument("--threads", type=int, default=1,
                        help="fetch each page's cards ahead with a pool of this many threads")
    args = parser.parse_args()

    session = requests.Session()
    session.headers.update({"User-Agent": USER_AGENT, "Accept": "text/html, */*"})
    session.get(args.site_root).raise_for_status()

    base = (args.api_root + "/v1/collapsed_vacancies?q=" + PERIODS[args.period] + "&geo_id=113"
            "&rubric_filter_mode=new&order_by=orderby_date&order_dir=desc&limit=25")
    def fetch_card(item):
        print("Загружаем", item["id"], file=sys.stderr)
        answer = session.get(args.site_root + "/api/v1/vacancies/%s" % item["id"])
        answer.raise_for_status()
        return answer.json()["vacancies"][0]

    pool = ThreadPoolExecutor(max_workers=args.threads) if args.threads > 1 else None
    rows = []
    url = base
    while url:
        print("Загружаем страницу", url, file=sys.stderr)
        answer = session.get(url)
        answer.raise_for_status()
        page = answer.json()
        resultset = page["metadata"]["resultset"]
        count, offset, limit = resultset["count"], resultset["offset"], resultset["limit"]
        url = base + "&offset=%d" % (offset + limit) if offset + limit < count and offset < OFFSET_CAP else ""
        items = page["vacancies"]
        cards = [None] * len(items)
        if args.cards:
            fetched = pool.map(fetch_card, items) if pool else map(fetch_card, items)
            cards = list(fetched)
        for item, card in zip(items, cards):
            rows.append(row(item, args.site_root, card))

    with open(args.out, "w", encoding="cp1251", errors="replace", newline="") as out:
        writer = csv.writer(out, delimiter=";", quoting=csv.QUOTE_ALL, lineterminator="\r\n")
        writer.writerow(HEADER)
        for values in rows:
            writer.writerow([field(v) for v in values])
    print(len(rows), "vacancies saved to", args.out, file=sys.stderr)


if __name__ == "__main__":
    main()
