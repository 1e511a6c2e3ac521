#!/usr/bin/env python3
"""Runs the authority's business rules over generated documents and counts what they report.

    check_rules.py RULES_DIR OUT_JSON DOC.xml...

Every *.xsl in RULES_DIR is a rule set compiled from schematron (the authority's own rules and
the European norm's rules that it applies), run by Saxon-HE over all documents in one Java start.
A failed assertion or a fired report counts as an error when its flag is "fatal" or "error" and
as a warning otherwise. OUT_JSON receives, per rule set, the totals and each rule with its count
and the first document that broke it:

    {"CEN-EN16931-UBL.xsl": {"errors": 0, "warnings": 0, "rules": {}}, ...}

Exit status 0 when no rule set reported an error or a warning, 1 when one did, 2 when the rules or
Saxon could not be run (the message says why).
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVRL = '{http://purl.oclc.org/dsdl/svrl}'
SAXON = '/usr/share/java/Saxon-HE.jar'


def rule_id(node):
    """The rule's identifier: its id attribute, else the bracketed code its message starts with."""
    if node.get('id'):
        return node.get('id')
    text = ''.join(node.itertext())
    m = re.search(r'\[([A-Z]{2,}[A-Z0-9-]*)\]', text)
    return m.group(1) if m else text.strip()[:60]


def tally(report_dir, docs_dir):
    errors = warnings = 0
    rules = {}
    for name in sorted(os.listdir(report_dir)):
        tree = ET.parse(os.path.join(report_dir, name))
        for node in tree.iter():
            if node.tag not in (SVRL + 'failed-assert', SVRL + 'successful-report'):
                continue
            flag = (node.get('flag') or 'error').lower()
            severity = 'error' if flag in ('fatal', 'error') else 'warning'
            if severity == 'error':
                errors += 1
            else:
                warnings += 1
            key = rule_id(node)
            entry = rules.setdefault(key, {'severity': severity, 'count': 0, 'first': name,
                                           'message': ' '.join(''.join(node.itertext()).split())[:300]})
            entry['count'] += 1
    return {'errors': errors, 'warnings': warnings, 'rules': rules}


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    rules_dir, out_json, docs = sys.argv[1], sys.argv[2], sys.argv[3:]
    rule_sets = sorted(glob.glob(os.path.join(rules_dir, '*.xsl')))
    if not rule_sets:
        print('no rule sets (*.xsl) in ' + rules_dir, file=sys.stderr)
        return 2
    if not os.path.exists(SAXON):
        print('Saxon-HE is missing (' + SAXON + '): install libsaxonhe-java', file=sys.stderr)
        return 2
    result = {}
    with tempfile.TemporaryDirectory() as tmp:
        # Saxon reads every file of the folder it is given: the documents alone go into one.
        docs_dir = os.path.join(tmp, 'docs')
        os.mkdir(docs_dir)
        for d in docs:
            os.symlink(os.path.abspath(d), os.path.join(docs_dir, os.path.basename(d)))
        for xsl in rule_sets:
            report_dir = os.path.join(tmp, 'svrl-' + os.path.basename(xsl))
            os.mkdir(report_dir)
            run = subprocess.run(['java', '-Xss8m', '-jar', SAXON, '-s:' + docs_dir, '-xsl:' + xsl,
                                  '-o:' + report_dir], capture_output=True, text=True)
            if run.returncode != 0:
                print('Saxon failed on ' + xsl + ':\n' + run.stderr[-4000:], file=sys.stderr)
                return 2
            result[os.path.basename(xsl)] = tally(report_dir, docs_dir)
    with open(out_json, 'w', encoding='utf-8') as f:
        json.dump(result, f, ensure_ascii=False, indent=1)
    clean = True
    for name, r in result.items():
        print('%s: %d documents, %d errors, %d warnings' % (name, len(docs), r['errors'], r['warnings']))
        for key, entry in sorted(r['rules'].items()):
            print('  %s %s x%d (first in %s): %s' % (entry['severity'], key, entry['count'], entry['first'],
                                                     entry['message']))
        clean = clean and r['errors'] == 0 and r['warnings'] == 0
    return 0 if clean else 1


if __name__ == '__main__':
    sys.exit(main())
