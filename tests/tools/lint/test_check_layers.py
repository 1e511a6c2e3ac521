#!/usr/bin/env python3
"""The layer check on small trees: each kind of include that points the wrong way is named with
its file and line, and the includes the rule allows pass."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'tools', 'lint'))
import check_layers  # noqa: E402

# A tree that keeps the rule: files of app/ and the headers each includes.
CLEAN = {
    'core/format.h': [],
    'data/api.h': ['core/format.h'],
    'state/providers.h': ['data/api.h'],
    'sale/cart.h': ['data/api.h'],
    'offline/outbox.h': ['sale/cart.h', 'state/providers.h'],
    'display/cart_display.h': ['sale/cart.h'],
    'main.cpp': ['ui/pos/pos_page.h', 'offline/outbox.h'],
    'router.h': [],
    'ui/widgets/common.h': ['core/format.h'],
    'ui/pos/pos.h': ['ui/pos/invoice_dialog.h'],
    'ui/pos/invoice_dialog.h': ['ui/widgets/common.h'],
    'ui/pos/pos_page.h': ['router.h', 'sale/cart.h', 'ui/invoices/invoices.h'],
    'ui/invoices/invoices.h': ['ui/invoices/return_flow.h'],
    'ui/invoices/return_flow.h': [],
    'ui/invoices/review_page.cpp': ['ui/pos/pos.h', 'return_flow.h'],
    'ui/staff/staff_page.h': ['ui/settings/settings_form.h'],
    'ui/settings/settings_form.h': [],
}

# (what, file, include added to the clean tree, words the finding carries)
BROKEN = [
    ('a widget-free folder reaching a screen', 'offline/outbox.h', 'ui/pos/invoice_dialog.h', 'never includes ui/'),
    ('a widget-free folder reaching the library root', 'data/api.h', 'router.h', 'library root'),
    ('a lower layer reaching a higher one', 'data/api.h', 'sale/cart.h', 'data stands below sale'),
    ('core reaching the window rules', 'core/format.h', 'ui/widgets/common.h', 'never includes ui/'),
    ('the shared widgets reaching an area', 'ui/widgets/common.h', 'ui/settings/settings_form.h',
     'ui/widgets includes no area folder'),
    ('an area past another area\'s public header', 'ui/staff/staff_page.h', 'ui/pos/invoice_dialog.h',
     'reaches ui/pos only through ui/pos/pos.h'),
    ('a relative include past the public header', 'ui/invoices/review_page.cpp', '../pos/invoice_dialog.h',
     'reaches ui/pos only through ui/pos/pos.h'),
    ('two areas including each other', 'ui/settings/settings_form.h', 'ui/staff/staff_page.h',
     'ui/settings and ui/staff include each other'),
    ('a folder in no layer', 'core/format.h', 'gadgets/thing.h', 'app/gadgets/ stands in no layer'),
]


def write_tree(root, tree):
    for rel, includes in tree.items():
        path = os.path.join(root, 'app', rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write('#pragma once\n\n')
            for inc in includes:
                f.write(f'#include "{inc}"\n')
            f.write('#include <QString>\n// #include "ui/pos/pos_page.h" in a comment is no include\n')


class CheckLayers(unittest.TestCase):
    def run_on(self, tree):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, tree)
            return check_layers.check(os.path.join(root, 'app'))

    def test_the_clean_tree_passes(self):
        self.assertEqual(self.run_on(CLEAN), [])

    def test_each_wrong_include_is_named_with_its_file_and_line(self):
        for what, rel, include, words in BROKEN:
            with self.subTest(what):
                tree = {k: list(v) for k, v in CLEAN.items()}
                tree.setdefault(rel, []).append(include)
                if include == 'gadgets/thing.h':
                    tree['gadgets/thing.h'] = []
                findings = self.run_on(tree)
                self.assertEqual(len(findings), 1, findings)
                self.assertIn(words, findings[0])
                self.assertIn(f'app/{rel}:', findings[0])


if __name__ == '__main__':
    unittest.main()
