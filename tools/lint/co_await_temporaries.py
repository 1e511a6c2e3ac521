#!/usr/bin/env python3
"""Flags lambdas and braced temporaries inside co_await expressions, and co_await inside a
conditional expression.

GCC 12 destroys such temporaries twice when the awaited call suspends (a double free, or a
shared pointer released early), so a coroutine must name them first:

    auto body = [x]() -> QCoro::Task<void> { ... };   // not inside the co_await
    co_await runAction(owner, std::move(body));

It also destroys the awaited result twice when the co_await is an operand of `?:`
(`cond ? co_await a() : co_await b()` frees a product that the cart still holds), so each
branch awaits in a statement of its own:

    std::optional<Product> chosen;
    if (cond) chosen = co_await a();
    else chosen = co_await b();

Usage: co_await_temporaries.py <folder>...   Prints each finding; exits 1 when there is one.
"""
import os
import re
import sys

LAMBDA = re.compile(r'\[[^\[\]]*\]\s*(\([^()]*\)\s*)?(mutable\s*)?(->\s*[^{;]+)?\{')
BRACED = re.compile(r'(?<![\w>)\]])([A-Z]\w*(<[^<>;]*>)?|\bstd::\w+(<[^<>;]*>)?)\s*\{')
ARG_BRACE = re.compile(r'[(,]\s*\{')


def strip(text):
    """Comments and string contents blanked, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(''.join(ch if ch == '\n' else ' ' for ch in text[i:j])); i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(')' + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + ''.join(ch if ch == '\n' else ' ' for ch in text[i + 2:j])); i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)


def expressions(code):
    for m in re.finditer(r'\bco_await\b', code):
        depth, j = 0, m.end()
        while j < len(code):
            ch = code[j]
            if ch in '([{':
                depth += 1
            elif ch in ')]}':
                if depth == 0:
                    break
                depth -= 1
            elif ch == ';' and depth == 0:
                break
            j += 1
        yield m.start(), code[m.end():j]


def edge(code, at, step):
    """From `at`, walking by `step` (-1 or 1), the position of the nearest unmatched bracket, or
    of a comma or semicolon at the same depth; the text's end when there is none."""
    inward, outward = ('([{', ')]}') if step > 0 else (')]}', '([{')
    depth, k = 0, at
    while 0 <= k < len(code):
        ch = code[k]
        if ch in inward:
            depth += 1
        elif ch in outward:
            if depth == 0:
                return k
            depth -= 1
        elif ch in ',;' and depth == 0:
            return k
        k += step
    return k


def operand_span(code, at):
    """The innermost expression around position `at`."""
    return edge(code, at - 1, -1) + 1, edge(code, at, 1)


def in_conditional(code, at):
    """True when the co_await at `at` is an operand of a `?:` at its own bracket depth."""
    start, end = operand_span(code, at)
    depth = 0
    for k in range(start, end):
        ch = code[k]
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
        elif ch == '?' and depth == 0:
            return True
    return False


def check(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        code = strip(f.read())
    found = []
    for at, expr in expressions(code):
        line = code.count('\n', 0, at) + 1
        if LAMBDA.search(expr) or BRACED.search(expr) or ARG_BRACE.search(expr):
            found.append(f'{path}:{line}: a lambda or braced temporary inside co_await; name it first')
        elif in_conditional(code, at):
            found.append(f'{path}:{line}: co_await inside a conditional expression; await in an if statement')
    return found


def main(folders):
    findings = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for f in files:
                if f.endswith(('.cpp', '.h')):
                    findings += check(os.path.join(root, f))
    for f in sorted(findings):
        print(f)
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
