#!/usr/bin/env python3
"""How many files the guard lets ruskod get right, for one binary or two side by side.

    /usr/bin/python3 bench/guard_counts.py BUILD_DIR [OTHER_BINARY]

BUILD_DIR holds the binary (ruskod) and the Python module (python/), whose
tables spoil the texts. For each set of texts and each depth 1 to 4, prints
how many files get the chain they need (none for CP866), for the binary and,
when given, for OTHER_BINARY (the build of an earlier commit):

- Windows-1251 texts with their typography, made here from sentences of our
  own: messages, prose with quoted words, dialogue, subtitles; then how many
  of the outputs a second run leaves as they are;
- the golden texts of tests/data, spoiled by the inverse of their chain;
- the short texts of tests/support/russian_text.cpp, one or two sentences,
  in each code page;
- the small files of bench/batch.sh (200 B to 4 KiB of tests/data, a quarter
  in each code page) and bench/data/diary.koi8-r.txt;
- texts no chain may touch, made here: CP866 menus and tables in box-drawing
  frames, and Latin texts of our own in Windows-1252 and Latin-1.
"""
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
build = Path(sys.argv[1]).resolve()
binaries = [build / "ruskod"] + [Path(b).resolve() for b in sys.argv[2:3]]
sys.path.insert(0, str(build / "python"))
sys.path.insert(0, str(ROOT / "python" / "tests"))
import ruskod  # noqa: E402
from support import golden_chain, inverse, russian_lines  # noqa: E402

NBSP = "\u00a0"
PAGES = {"alt": "cp866", "koi": "koi8_r", "win": "cp1251", "iso": "iso8859_5"}
CHAIN_PREFIX = "the decoding sequence seems to be: "

# Sentences of our own. «» mark quoted words and titles; the styles below may
# turn them into „“ or “”, a dash into an en dash, and add no-break spaces.
MESSAGES = [
    "Привет! Ты уже посмотрел «Иронию судьбы» в новой озвучке?",
    "Завтра в 10:00 собрание в кабинете № 214 — не опаздывайте.",
    "Купила билеты на «Щелкунчика», места в восьмом ряду…",
    "Спасибо за помощь с переездом, без тебя бы не справились!",
    "Напоминаю: сдать отчёт нужно до пятницы, иначе бухгалтерия не примет.",
    "Мама просила передать, что пирог с капустой ждёт вас в субботу.",
    "Встречаемся у входа в «Ашан» в семь, оттуда поедем на дачу.",
    "Посылка пришла, но коробка помята — проверю содержимое и напишу.",
    "Кто-нибудь знает, работает ли сегодня почта на Лесной?",
    "Ребята, в чате «Родители 3Б» опять спорят о форме…",
    "Ключи оставил у соседки из квартиры № 17.",
    "Поздравляю с днём рождения! Здоровья, радости и поменьше забот.",
    "Перезвони, когда освободишься, есть разговор про отпуск.",
    "Вчера в «Пятёрочке» была скидка на кофе, я взяла две пачки.",
    "Итоги конкурса «Лучший двор» объявят в понедельник.",
    "Не забудь зарядку от ноутбука, в прошлый раз мы её так и не нашли.",
    "Пришлите, пожалуйста, счёт на оплату по договору № 45/2 от 3 марта.",
    "Сегодня в библиотеке лекция «Как читать старые письма», вход свободный.",
]
PROSE = [
    "Старик называл свою лодку «Ласточкой», хотя она давно не летала по волнам.",
    "В газете «Вечерний город» напечатали заметку о новом мосте через реку.",
    "Слово «потом» она не любила с детства: за ним всегда пряталось «никогда».",
    "Роман «Дальняя станция» вышел небольшим тиражом и быстро разошёлся.",
    "Каждое утро он открывал «Книгу записей» и писал в неё одну строчку.",
    "Соседи прозвали наш двор «колодцем», и прозвище прижилось.",
    "На афише значилось: «Вечер романса. Начало в 19:00».",
    "Экскурсовод повторял, что «музей — это не склад, а разговор».",
    "Она купила в «Доме книги» старый атлас и долго разглядывала карты.",
    "Завод «Красный маяк» закрыли ещё в девяностые, а трубу так и не снесли.",
    "Отец говорил о нём коротко: «толковый парень», и больше ничего.",
    "По радио передавали концерт оркестра «Млада», и в кухне стало тише.",
    "Мы долго спорили, что значит «жить по совести», и так и не решили.",
    "В школе № 5 открыли кружок «Юный химик», записалось сорок человек.",
    "Дорога от станции до деревни заняла часа два, а то и все три.",
    "Над крыльцом висела вывеска «Чай и пироги», выцветшая от солнца.",
    "Бабушка хранила письма в коробке из-под конфет «Мишка на Севере».",
    "Он перечитал «Войну и мир» летом, когда сломал ногу и не мог гулять.",
    "Кафе «У моста» открывалось рано, и в нём всегда пахло корицей.",
    "Учительница называла нас «мои галчата» и никогда не кричала.",
]
DIALOGUE = [
    "— Ты уже вернулся? — спросила мама из кухни.",
    "— Да… Только ненадолго, — ответил Саша и снял куртку.",
    "— Ужинать будешь?",
    "— Потом. Сначала позвоню Лене.",
    "— А что случилось? — насторожилась мама.",
    "— Ничего страшного, просто она просила зайти за книгой.",
    "— Опять «Три мушкетёра»? Ты же её читал.",
    "— Это другая, — улыбнулся он. — Про пиратов.",
    "— Ну смотри… К десяти чтобы был дома.",
    "— Буду, честное слово!",
    "— Вы не подскажете, где здесь остановка?",
    "— Прямо и налево, у киоска «Цветы».",
    "— Спасибо… А автобус часто ходит?",
    "— Раз в полчаса, если повезёт, — вздохнула женщина.",
    "— Значит, пойду пешком.",
    "— Я не уверен, что это хорошая мысль, — сказал Игорь.",
    "— Почему? — удивилась Вера. — Ты сам предложил.",
    "— Предложил… Но тогда я ещё не знал про дождь.",
]
SUBTITLES = [
    "Где ты был всю ночь?",
    "— Я искал тебя.\n— Меня?",
    "Послушай… Это очень важно.",
    "Мы не успеем до рассвета.",
    "— Кто там?\n— Открывай, это я.",
    "Не говори никому, ладно?",
    "Поезд уходит через десять минут!",
    "Ты правда думаешь, что он вернётся?",
    "Здесь когда-то был сад…",
    "— Сколько?\n— Сто рублей, и ни копейкой меньше.",
    "Я не знаю, что сказать.",
    "Давай начнём сначала.",
    "Это был «Икар», корабль моего отца.",
    "Держись! Мы почти пришли.",
    "Всё будет хорошо, слышишь?",
    "— Ты помнишь тот вечер?\n— Как будто это было вчера.",
]
ONE_LETTER = re.compile(r"(?<![\w-])([вксуоиаяВКСУОИАЯ]) ")


def typeset(text, style):
    """The text as a typesetter or a word processor left it: quotes, dashes, ellipses, no-break spaces."""
    if style["quotes"] == "low":
        text = re.sub(r"«([^«»]*)»", "„\\1“", text)
    elif style["quotes"] == "english":
        text = re.sub(r"«([^«»]*)»", "“\\1”", text)
    if style["dash"] == "en":
        text = text.replace(" — ", " – ")
    if style["ellipsis"] == "dots":
        text = text.replace("…", "...")
    if style["no_break"]:
        text = ONE_LETTER.sub("\\1" + NBSP, text)
        text = text.replace("№ ", "№" + NBSP).replace(" —", NBSP + "—")
    if style["bullets"]:
        text = "\n".join("• " + line if line else line for line in text.split("\n"))
    return text


def typography_texts():
    """Windows-1251 texts with their typography, by kind."""
    chance = random.Random(1251)
    styles = [
        {"quotes": q, "dash": d, "ellipsis": e, "no_break": n, "bullets": False}
        for q in ("guillemets", "low", "english") for d in ("em", "en") for e in ("char", "dots") for n in (False, True)
    ]
    texts = {"messages": [], "prose": [], "dialogue": [], "subtitles": []}
    for i in range(40):
        style = dict(chance.choice(styles), bullets=i % 5 == 0)
        lines = chance.sample(MESSAGES, chance.randint(1, 4))
        texts["messages"].append(typeset("\n".join(lines) + "\n", style))
    for i in range(30):
        style = chance.choice(styles)
        texts["prose"].append(typeset(" ".join(chance.sample(PROSE, chance.randint(2, 6))) + "\n", style))
    for i in range(20):
        style = chance.choice(styles)
        start = chance.randrange(len(DIALOGUE))
        lines = [DIALOGUE[(start + k) % len(DIALOGUE)] for k in range(chance.randint(3, 9))]
        texts["dialogue"].append(typeset("\r\n".join(lines) + "\r\n", style))
    for i in range(16):
        style = chance.choice(styles)
        cues, start = [], chance.randrange(len(SUBTITLES))
        for k in range(chance.randint(4, 12)):
            seconds = 60 + 7 * k
            cues.append("%d\r\n00:%02d:%02d,200 --> 00:%02d:%02d,900\r\n%s\r\n" % (
                k + 1, seconds // 60, seconds % 60, (seconds + 3) // 60, (seconds + 3) % 60,
                SUBTITLES[(start + k) % len(SUBTITLES)].replace("\n", "\r\n")))
        texts["subtitles"].append(typeset("\r\n".join(cues), style))
    return {kind: [(t.encode("cp1251"), ["win->alt"]) for t in items] for kind, items in texts.items()}


def from_page(text, page):
    """`text` (str) in code page `page`, with the chain that repairs it."""
    return text.encode(PAGES[page]), [] if page == "alt" else [page + "->alt"]


def repository_texts():
    """The texts the repository's tests and benchmarks already use, each with the chain it needs."""
    sets = {}
    golden = []
    for path in sorted((ROOT / "tests" / "data").glob("*.txt")):
        chain = golden_chain(path)
        original = path.read_text(encoding="utf-8").encode("cp866")
        golden.append((ruskod.convert(original, inverse(chain)) if chain else original, chain))
    sets["golden texts"] = golden
    source = (ROOT / "tests" / "support" / "russian_text.cpp").read_text(encoding="utf-8")
    block = source[source.index("SENTENCES[] = {"):]
    sentences = re.findall(r'^\s*"([^"]+)",$', block[: block.index("};")], re.M)
    shorts = sentences + [sentences[i] + " " + sentences[i + 1] for i in range(16)]
    sets["short texts"] = [from_page(t + "\n", page) for t in shorts for page in PAGES]
    lines = russian_lines()
    chance = random.Random(866)
    batch = []
    for i in range(10000):  # as bench/batch.sh makes them
        size, start = chance.randint(200, 4096), chance.randrange(len(lines))
        text = ""
        while len(text) < size:
            text += lines[start % len(lines)]
            start += 1
        batch.append(from_page(text[:size], list(PAGES)[i % 4]))
    sets["bench/batch.sh files"] = batch
    sets["bench/data diary"] = [((ROOT / "bench" / "data" / "diary.koi8-r.txt").read_bytes(), ["koi->alt"])]
    return sets


LATIN = [
    "It’s the “quiet” carriage, isn’t it? Please keep your voice down — thanks.",
    "The café on the corner serves a crème brûlée that’s worth the queue.",
    "Déjà vu : le musée rouvre ses portes après des années de travaux.",
    "« C’est très simple », répondit-elle, « il suffit d’écouter. »",
    "Über den Fluss führt eine schmale Brücke, die im Winter gesperrt ist.",
    "Die Bäckerei öffnet um sieben; Brötchen gibt’s bis Mittag.",
    "Señor García pidió una canción y el pianista sonrió.",
    "The résumé lists a naïve project from 1998 – and nothing after it.",
]


def left_alone_texts():
    """Texts no chain may touch: CP866 menus and tables drawn with box-drawing frames, and Latin
    texts in Windows-1252 or Latin-1."""
    lines = [line.rstrip("\n") for line in russian_lines() if 8 < len(line) < 60]
    chance = random.Random(437)
    frames = []
    for i in range(40):
        rows = [line.strip() for line in chance.sample(lines, chance.randint(2, 8))]
        width = max(len(row) for row in rows) + 4
        top, side, middle, bottom = ("╔═╗", "║", "╟─╢", "╚═╝") if i % 2 else ("┌─┐", "│", "├─┤", "└─┘")
        drawn = [top[0] + top[1] * width + top[2]]
        for k, row in enumerate(rows):
            # A quarter with the rules right against the words.
            drawn.append(side + row + side if i % 4 == 3 else side + "  " + row.ljust(width - 2) + side)
            if k == 0:
                drawn.append(middle[0] + middle[1] * width + middle[2])
        drawn.append(bottom[0] + bottom[1] * width + bottom[2])
        frames.append(("\r\n".join(drawn) + "\r\n").encode("cp866"))
    latin = []
    for i in range(20):
        text = " ".join(chance.sample(LATIN, chance.randint(1, 4))) + "\n"
        plain = text.translate(str.maketrans({"’": "'", "“": '"', "”": '"', "—": "-", "–": "-"}))
        latin.append(plain.encode("latin-1") if i % 2 else text.encode("cp1252"))
    return {"CP866 with box-drawing frames": [(t, []) for t in frames],
            "Latin texts": [(t, "no Russian text found") for t in latin]}


def answers(binary, directory, count, depth):
    """What ruskod reports for each of the `count` files in `directory`: the chain, [] for no
    recoding, or the report's text."""
    names = ["%05d.txt" % i for i in range(count)]
    done = subprocess.run([str(binary), "-n", str(depth), "-o", "/dev/null", "--", *names], cwd=directory,
                          capture_output=True, check=True)
    chains = []
    for name, line in zip(names, done.stderr.decode("ascii").splitlines()[1:]):
        report = line[len(name) + 2:]
        if report.startswith(CHAIN_PREFIX):
            chains.append(report[len(CHAIN_PREFIX):].split())
        else:
            chains.append([] if report == "no recoding seems to be necessary" else report)
    assert len(chains) == count, done.stderr
    return chains


def unchanged_again(binary, directory, count, depth):
    """How many of the files, converted in place, a second run leaves as they are."""
    names = ["%05d.txt" % i for i in range(count)]
    subprocess.run([str(binary), "-q", "-n", str(depth), "--", *names], cwd=directory, check=True,
                   capture_output=True)
    first = [(Path(directory) / name).read_bytes() for name in names]
    subprocess.run([str(binary), "-q", "-n", str(depth), "--", *names], cwd=directory, check=True,
                   capture_output=True)
    return sum(first[i] == (Path(directory) / name).read_bytes() for i, name in enumerate(names))


def main():
    print("right answers at -n 1, 2, 3, 4: " + "; ".join(str(b) for b in binaries))
    sets = {"Windows-1251 " + kind: items for kind, items in typography_texts().items()}
    sets.update(repository_texts())
    sets.update(left_alone_texts())
    with tempfile.TemporaryDirectory() as scratch:
        for name, items in sets.items():
            directory = Path(scratch) / re.sub(r"\W", "_", name)
            directory.mkdir()
            for i, (data, _) in enumerate(items):
                (directory / ("%05d.txt" % i)).write_bytes(data)
            row = []
            for binary in binaries:
                right = []
                for depth in range(1, 5):
                    got = answers(binary, directory, len(items), depth)
                    right.append(sum(chain == want for chain, (_, want) in zip(got, items)))
                row.append("/".join(map(str, right)))
            print("%-34s %6d files: %s" % (name, len(items), "   ".join(row)))
            if name.startswith("Windows-1251"):
                again = []
                for binary in binaries:
                    counts = []
                    for depth in range(1, 5):
                        copy = Path(scratch) / "again"
                        subprocess.run(["cp", "-r", str(directory), str(copy)], check=True)
                        counts.append(unchanged_again(binary, copy, len(items), depth))
                        subprocess.run(["rm", "-rf", str(copy)], check=True)
                    again.append("/".join(map(str, counts)))
                print("%-34s %6s        %s" % ("  unchanged by a second run", "", "   ".join(again)))


main()
