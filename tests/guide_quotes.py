#!/usr/bin/env python3
"""The user's guide quotes the program's own lines; this keeps it honest.

Every code span of docs/qollanma.md (and every line of a fenced block) is a
program text. Each must be one the program can print: it is compared with the
texts the sources build (string literals, joined as the code joins them with
"+", named text constants filled in). In a program text a printf directive
(%s, %d, %v) stands for any value; in the guide a placeholder written in
angle brackets, <fayl nomi>, stands for a value the program fills in, and may
only sit where the program has a directive.

The other way round, every console line the program has (what say,
printLine, ask and sprintfv are given, and every other text in Uzbek prose:
words with a letter beyond ASCII or an apostrophe inside a word) must be
quoted somewhere in the guide, so a new line can't be left out of its table.
Texts of the Linux build alone (*posix*, *curl* files) are not asked for: the
guide is for the Windows program.

usage: guide_quotes.py GUIDE SOURCE_DIR
"""
import pathlib
import re
import sys

WILD = "\0"
PRINTING_CALLS = {"say", "printLine", "ask", "sprintfv"}


# ---- reading C++ sources -----------------------------------------------------

TOKEN = re.compile(
    r'(?P<ws>\s+)|(?P<comment>//[^\n]*|/\*.*?\*/)|(?P<pre>^[ \t]*#[^\n]*)'
    r'|(?P<str>(?:u8|L|u|U)?"(?:\\.|[^"\\\n])*")|(?P<chr>\'(?:\\.|[^\'\\\n])+\')'
    r'|(?P<id>[A-Za-z_]\w*)|(?P<num>\d[\w.\']*)|(?P<op>::|->|\+=|<<|>>|&&|\|\||[^\s\w])',
    re.S | re.M)


def decode_literal(tok):
    body = tok[tok.index('"') + 1:-1]
    out = bytearray()
    i = 0
    simple = {"n": 10, "r": 13, "t": 9, "0": 0, "\\": 92, '"': 34, "'": 39, "?": 63, "a": 7}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        if e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode()
            i += 2 + n
        elif e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "01234567" and re.match(r"[0-7]{1,3}", body[i + 1:]).group(0) != "0":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out.append(simple[e])
            i += 2
    return out.decode("utf-8", errors="replace")


def tokens(text):
    out = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ("ws", "comment", "pre"):
            continue
        out.append((kind, m.group(0)))
    return out


STOP = {",", ";", ")", "}", "{", "(", "?", ":", "=", "return", "<<", "+=", "[", "]", "&&", "||"}


def operand_text(toks, constants):
    """The text an operand of a "+" chain stands for: a named constant's text,
    or any value."""
    words = [t for _, t in toks]
    if len(words) == 1 and words[0] in constants:
        return constants[words[0]]
    # std::string(NAME)
    if len(words) == 6 and words[0:3] == ["std", "::", "string"] and words[3] == "(" \
            and words[5] == ")" and words[4] in constants:
        return constants[words[4]]
    return WILD


def literal_run(toks, i):
    """Adjacent literals (and a macro between them) from i on: (text, next)."""
    text = ""
    while i < len(toks):
        kind, t = toks[i]
        if kind == "str":
            text += decode_literal(t)
        elif kind == "id" and t.isupper() and i + 1 < len(toks) and toks[i - 1][0] == "str":
            text += WILD  # a macro pasted onto a literal
        else:
            break
        i += 1
    return text, i


def chains(path, constants):
    """Every text the file builds from literals: (text, enclosing call)."""
    toks = tokens(path.read_text(encoding="utf-8"))
    found = []
    calls = []  # the name before each open parenthesis
    i = 0
    while i < len(toks):
        kind, t = toks[i]
        if t == "(":
            calls.append(toks[i - 1][1] if i and toks[i - 1][0] == "id" else "")
        elif t == ")" and calls:
            calls.pop()
        if kind != "str":
            i += 1
            continue
        text, j = literal_run(toks, i)
        # Leftwards over "X +" operands.
        k = i
        while k > 0 and toks[k - 1][1] == "+":
            start, depth = k - 2, 0
            while start >= 0:
                w = toks[start][1]
                if w in (")", "]"):
                    depth += 1
                elif w in ("(", "[") and depth:
                    depth -= 1
                elif depth == 0 and (w in STOP or w == "+"):
                    break
                start -= 1
            text = operand_text(toks[start + 1:k - 1], constants) + text
            k = start + 1
        # Rightwards over "+ X" operands.
        while j < len(toks) and toks[j][1] == "+":
            if toks[j + 1][0] == "str":
                more, j = literal_run(toks, j + 1)
                text += more
                continue
            end, depth = j + 1, 0
            while end < len(toks):
                w = toks[end][1]
                if w in ("(", "["):
                    depth += 1
                elif w in (")", "]") and depth:
                    depth -= 1
                elif depth == 0 and (w in STOP or w == "+"):
                    break
                end += 1
            text += operand_text(toks[j + 1:end], constants)
            j = end
        found.append((text, calls[-1] if calls else ""))
        # A name given a text: NAME = "..." ;
        if i >= 2 and toks[i - 1][1] == "=" and toks[i - 2][0] == "id" and j < len(toks) \
                and toks[j][1] == ";" and WILD not in text:
            constants[toks[i - 2][1]] = text
        i = j
    return found


def program_texts(src):
    files = sorted(p for p in src.glob("*.[ch]*") if not p.stem.endswith("_test")
                   and p.suffix in (".cpp", ".h"))
    constants = {}
    for p in files:  # twice: a constant may be used in a file read before its own
        chains(p, constants)
    texts = {}
    for p in files:
        for text, call in chains(p, constants):
            texts.setdefault(text, []).append((p.name, call))
    return texts


def as_pattern(text):
    """A program text with its printf directives as wildcards."""
    return re.sub(r"%[-+ #0-9.]*(?:ll|l)?[sdvxu]", WILD, text.replace("%%", "%"))


def is_console_line(text, places):
    """Whether the guide must hold this text: a line the program prints."""
    bare = text.replace(WILD, "")
    if not re.search(r"[A-Za-z]{2}", as_pattern(bare).replace(WILD, "")):
        return False
    if text.startswith("# "):  # the settings file's own comment lines
        return False
    portable = [(f, c) for f, c in places if "posix" not in f and "curl" not in f]
    if not portable:  # Linux-only texts; the guide is for the Windows program
        return False
    if any(c in PRINTING_CALLS for _, c in portable):
        return True
    # Uzbek prose: two words or more, with a letter beyond ASCII or an
    # apostrophe inside a word (o', g', the tutuq), not an English 's.
    if not re.search(r"[A-Za-z]\S*\s+\S*[A-Za-z]", bare):
        return False
    return bool(re.search(r"[^\x00-\x7f]|[A-Za-z]'(?!s\b)[A-Za-z]", bare))


# ---- reading the guide ---------------------------------------------------------

STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  ")


def guide_quotes(guide):
    """(line number, quote as a pattern, quote as written)."""
    quotes = []
    fenced = False
    for n, line in enumerate(guide.read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            if line.strip():
                quotes.append((n, line, line))
            continue
        for m in re.finditer(r"`([^`]+)`", line):
            quotes.append((n, m.group(1), m.group(1)))
    return [(n, re.sub(r"<[^<>]+>", WILD, STAMP.sub("", q)), raw) for n, q, raw in quotes]


# ---- matching ----------------------------------------------------------------


def fits(quote, program):
    """Whether the program can print the quote: some values for the program's
    wildcards make it equal to the quote with some values for its own
    placeholders, each placeholder lying within what a wildcard filled in."""
    la, lb = len(quote), len(program)
    m = [[False] * (lb + 1) for _ in range(la + 1)]
    m[la][lb] = True
    for i in range(la, -1, -1):
        for j in range(lb, -1, -1):
            if i == la and j == lb:
                continue
            a = quote[i] if i < la else None
            b = program[j] if j < lb else None
            ok = False
            if a == WILD:
                ok = m[i + 1][j] or (b == WILD and m[i][j + 1])
            if not ok and b == WILD:
                ok = m[i][j + 1] or (a is not None and m[i + 1][j])
            if not ok and a is not None and b is not None and a != WILD and b != WILD:
                ok = a == b and m[i + 1][j + 1]
            m[i][j] = ok
    return m[0][0]


SELF_CHECK = [  # (quote, program text, fits)
    ("OK: 1250 ta narx", "OK: %s", True),
    ("OK: <xabar>", "OK: %s", True),
    ("OK:", "OK: %s", False),
    ("Yuborilmadi: <sabab>", "Yuborilmadi: %v. 2 daqiqadan keyin", False),
    ("Eski 2 ta fayl _yuborilgan papkasiga", "Eski %d ta fayl %s papkasiga", True),
    ("Eski <son> ta <x> papkasiga", "Eski %d ta fayl %s papkasiga", False),
    ("Kuzatilmoqda: <papka>  (har 30 soniyada)", "Kuzatilmoqda: %s  (har %d soniyada)", True),
    ("Kuzatilmoqda: C:\\X  (har 30 soniyada)", "Kuzatilmoqda: %s  (har %d soniyada)", True),
    # One blank where the program prints two.
    ("Kuzatilmoqda: <papka> (har 30 soniyada)", "Kuzatilmoqda: %s  (har %d soniyada)", False),
    ("Kuzatilmoqda (har 30 soniyada)", "Kuzatilmoqda: %s  (har %d soniyada)", False),
    ("Yoqildi", "   Yoqildi.", False),
]


def main():
    guide, src = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    for quote, program, want in SELF_CHECK:
        got = fits(re.sub(r"<[^<>]+>", WILD, quote), as_pattern(program))
        assert got == want, f"matcher: {quote!r} against {program!r} gave {got}"

    texts = program_texts(src)
    patterns = {t: as_pattern(t) for t in texts}
    # Texts that only join other texts ("%s", "%s: %v", the log line's time
    # stamp and message) would match anything: a line is not one of them.
    lines = [p for p in patterns.values()
             if re.search(r"[A-Za-z0-9]", p.replace(WILD, "")) or not p.startswith(WILD)]
    quotes = guide_quotes(guide)
    failures = []
    for n, q, raw in quotes:
        if not q.replace(WILD, "").strip():
            failures.append(f"{guide.name}:{n}: a quote with no program text in it: `{raw}`")
        elif not any(fits(q, p) for p in lines):
            failures.append(f"{guide.name}:{n}: the program prints no such text: `{raw}`")
    for text, places in sorted(texts.items()):
        if not is_console_line(text, places):
            continue
        p = patterns[text]
        # An error text stands inside a line: it may be quoted with what surrounds it.
        inner = WILD + p + WILD
        if not any(fits(q, p) or fits(q, inner) for _, q, _ in quotes):
            where = ", ".join(sorted({f for f, _ in places}))
            shown = text.replace(WILD, "<…>")
            failures.append(f"{where}: the guide does not quote this line: {shown!r}")
    print(f"{len(quotes)} quotes in {guide.name}, {len(texts)} texts in the sources")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
