#!/usr/bin/env python3
"""Checks the party identifications of e-invoice XML files against the forms the authority checks.

    check_ids.py DOC.xml...

Tax numbers (TIN), 700 numbers, national identities (NAT) and residence permits (IQA) are ten
digits beginning with 3, 7, 1 and 2; registrations (CRN) and the licences (MOM, MLS, SAG) ten
digits; every identification is letters and digits only and no placeholder (a digit six times in a
row, or six digits counting up or down). Prints each offence; exit status 1 when there is one.
"""
import re
import sys
import xml.etree.ElementTree as ET

CBC = '{urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}'
CAC = '{urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2}'
FORMS = {'TIN': r'3[0-9]{9}', '700': r'7[0-9]{9}', 'NAT': r'1[0-9]{9}', 'IQA': r'2[0-9]{9}',
         'CRN': r'[0-9]{10}', 'MOM': r'[0-9]{10}', 'MLS': r'[0-9]{10}', 'SAG': r'[0-9]{10}'}


def placeholder(value):
    digits = '0123456789'
    for i in range(len(value) - 5):
        run = value[i:i + 6]
        if not run.isdigit():
            continue
        if len(set(run)) == 1 or run in digits or run in digits[::-1]:
            return True
    return False


def main():
    bad = 0
    for path in sys.argv[1:]:
        root = ET.parse(path).getroot()
        for ident in root.iter(CAC + 'PartyIdentification'):
            node = ident.find(CBC + 'ID')
            scheme, value = node.get('schemeID'), node.text or ''
            form = FORMS.get(scheme, r'[A-Za-z0-9]{1,50}')
            if not re.fullmatch(form, value) or placeholder(value):
                print('%s: %s %r' % (path, scheme, value))
                bad += 1
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
