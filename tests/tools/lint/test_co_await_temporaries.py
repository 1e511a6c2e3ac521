#!/usr/bin/env python3
"""The co_await lint on small sources: the forms GCC 12 miscompiles are found, the safe forms
that the code base uses everywhere are left alone."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'tools', 'lint'))
import co_await_temporaries as lint  # noqa: E402

FLAGGED = [
    ('both branches awaited',
     'auto c = picker ? co_await picker(w, m) : co_await pickVariant(w, m);'),
    ('only the second branch awaited', 'auto c = ready ? cached : co_await load(id);'),
    ('only the first branch awaited', 'auto c = ready ? co_await load(id) : std::nullopt;'),
    ('the awaited value as the condition', 'const int n = co_await count() ? 1 : 0;'),
    ('inside parentheses', 'use((ready ? co_await load(id) : none));'),
    ('as an argument', 'use(a, ready ? co_await load(id) : none);'),
    ('in a return', 'co_return ready ? co_await load(id) : none;'),
    ('over two lines', 'auto c = ready\n    ? co_await load(id)\n    : co_await other(id);'),
    ('a lambda inside the await', 'co_await runAction(w, [x]() -> QCoro::Task<void> { co_return; });'),
    ('a braced temporary inside the await', 'co_await send(Json{{"a", 1}});'),
]

CLEAN = [
    ('one await per branch', 'std::optional<Product> c;\nif (picker) c = co_await picker(w, m);\nelse c = co_await pickVariant(w, m);'),
    ('a conditional inside the arguments', 'co_await load(ready ? id : other);'),
    ('a conditional in the statement before', 'const int n = ready ? 1 : 2;\nco_await load(n);'),
    ('a conditional in an if condition', 'if (ready ? a : b) co_await load(id);'),
    ('a conditional in a string', 'co_await say(QStringLiteral("ready ? yes : no"));'),
    ('a conditional in a comment', 'co_await load(id);  // ready ? this : that'),
    ('a named lambda', 'auto body = [x]() -> QCoro::Task<void> { co_return; };\nco_await runAction(w, body);'),
]


def findings(source):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'case.cpp')
        with open(path, 'w', encoding='utf-8') as f:
            f.write('QCoro::Task<void> f() {\n' + source + '\n}\n')
        return lint.check(path)


class CoAwaitLint(unittest.TestCase):
    def test_flags_the_miscompiled_forms(self):
        for name, source in FLAGGED:
            with self.subTest(name):
                self.assertTrue(findings(source), source)

    def test_leaves_the_safe_forms(self):
        for name, source in CLEAN:
            with self.subTest(name):
                self.assertEqual(findings(source), [], source)

    def test_names_the_line_of_the_await(self):
        found = findings('int a = 0;\nauto c = ready\n    ? co_await load(id)\n    : x;')
        self.assertEqual(len(found), 1)
        self.assertIn('case.cpp:4:', found[0])
        self.assertIn('conditional', found[0])


if __name__ == '__main__':
    unittest.main()
