#!/usr/bin/python3
"""Recomputes the totals of signed invoices from their XML alone.

usage: check_totals.py FILE.xml...

Prints one JSON object per file, in order: {"file", "errors": [...], "fields": {...}}. "errors"
lists every total that does not follow from the lines; "fields" holds what the XML says (seller,
time, amounts, QR text, signature and digests, tax categories, buyer, texts), read with Python's
ElementTree, for the caller's own comparisons. Amounts are Decimals throughout: nothing here goes
through binary floating point.
"""
import json
import sys
import xml.etree.ElementTree as ET
from decimal import Decimal, ROUND_HALF_UP

NS = {
    'inv': 'urn:oasis:names:specification:ubl:schema:xsd:Invoice-2',
    'cac': 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2',
    'cbc': 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2',
    'ds': 'http://www.w3.org/2000/09/xmldsig#',
}

# The category each of the authority's exemption codes belongs to.
CODE_CATEGORY = {
    'VATEX-SA-29': 'E', 'VATEX-SA-29-7': 'E', 'VATEX-SA-30': 'E',
    'VATEX-SA-32': 'Z', 'VATEX-SA-33': 'Z', 'VATEX-SA-34-1': 'Z', 'VATEX-SA-34-2': 'Z',
    'VATEX-SA-34-3': 'Z', 'VATEX-SA-34-4': 'Z', 'VATEX-SA-34-5': 'Z', 'VATEX-SA-35': 'Z',
    'VATEX-SA-36': 'Z', 'VATEX-SA-EDU': 'Z', 'VATEX-SA-HEA': 'Z', 'VATEX-SA-MLTRY': 'Z',
    'VATEX-SA-OOS': 'O',
}
CENT = Decimal('0.01')


def q(tag):
    prefix, name = tag.split(':')
    return '{%s}%s' % (NS[prefix], name)


def round2(value):
    return value.quantize(CENT, rounding=ROUND_HALF_UP)


def check(path):
    errors = []
    root = ET.parse(path).getroot()

    def text(element, tag, default=None):
        found = element.find(tag, NS)
        return default if found is None else (found.text or '')

    def amount(element, tag, where):
        found = element.find(tag, NS)
        if found is None:
            errors.append('%s: no %s' % (where, tag))
            return Decimal(0)
        if found.get('currencyID') != 'SAR':
            errors.append('%s: %s not in SAR' % (where, tag))
        value = Decimal(found.text)
        if value.as_tuple().exponent != -2:
            errors.append('%s: %s %s without two decimals' % (where, tag, found.text))
        return value

    # Lines: the price gives back the net, the VAT is the rate of the net, and the rounding
    # amount is net plus VAT.
    groups = {}
    nets = Decimal(0)
    standard_lines = 0
    max_decimals = 0
    lines = root.findall('cac:InvoiceLine', NS)
    for line in lines:
        where = 'line ' + text(line, 'cbc:ID', '?')
        quantity = Decimal(text(line, 'cbc:InvoicedQuantity'))
        max_decimals = max(max_decimals, -quantity.as_tuple().exponent)
        net = amount(line, 'cbc:LineExtensionAmount', where)
        price = amount(line, 'cac:Price/cbc:PriceAmount', where)
        base = Decimal(text(line, 'cac:Price/cbc:BaseQuantity', '1'))
        if quantity <= 0 or net <= 0:
            errors.append('%s: quantity %s, net %s' % (where, quantity, net))
        if price * quantity / base != net:
            errors.append('%s: price %s x %s / %s is not the net %s' % (where, price, quantity, base, net))
        category = text(line, 'cac:Item/cac:ClassifiedTaxCategory/cbc:ID')
        percent = Decimal(text(line, 'cac:Item/cac:ClassifiedTaxCategory/cbc:Percent'))
        if (category == 'S') != (percent == 15) or (category != 'S' and percent != 0):
            errors.append('%s: category %s at %s %%' % (where, category, percent))
        vat = amount(line, 'cac:TaxTotal/cbc:TaxAmount', where)
        if vat != round2(net * percent / 100):
            errors.append('%s: VAT %s of net %s at %s %%' % (where, vat, net, percent))
        if amount(line, 'cac:TaxTotal/cbc:RoundingAmount', where) != net + vat:
            errors.append('%s: rounding amount is not net + VAT' % where)
        groups[(category, percent)] = groups.get((category, percent), Decimal(0)) + net
        nets += net
        standard_lines += category == 'S'

    # Tax totals: one without and one with the breakdown, each subtotal the VAT of its group.
    tax_totals = root.findall('cac:TaxTotal', NS)
    if len(tax_totals) != 2 or tax_totals[0].find('cac:TaxSubtotal', NS) is not None:
        errors.append('expected a TaxTotal without and one with subtotals')
    tax = Decimal(0)
    codes = []
    seen = set()
    for sub in root.findall('cac:TaxTotal/cac:TaxSubtotal', NS):
        category = text(sub, 'cac:TaxCategory/cbc:ID')
        percent = Decimal(text(sub, 'cac:TaxCategory/cbc:Percent'))
        where = 'subtotal %s %s %%' % (category, percent)
        key = (category, percent)
        if key in seen or key not in groups:
            errors.append(where + ': repeated or without lines')
        seen.add(key)
        taxable = amount(sub, 'cbc:TaxableAmount', where)
        if taxable != groups.get(key):
            errors.append('%s: taxable %s, lines %s' % (where, taxable, groups.get(key)))
        sub_tax = amount(sub, 'cbc:TaxAmount', where)
        if sub_tax != round2(taxable * percent / 100):
            errors.append('%s: VAT %s of %s' % (where, sub_tax, taxable))
        tax += sub_tax
        code = text(sub, 'cac:TaxCategory/cbc:TaxExemptionReasonCode')
        reason = text(sub, 'cac:TaxCategory/cbc:TaxExemptionReason')
        if category == 'S':
            if code is not None or reason is not None:
                errors.append(where + ': exemption on the standard rate')
        elif CODE_CATEGORY.get(code) != category or not (reason or '').strip():
            errors.append('%s: exemption %s / %r' % (where, code, reason))
        else:
            codes.append(code)
    if seen != set(groups):
        errors.append('categories of lines %s, of subtotals %s' % (sorted(groups), sorted(seen)))
    for total in tax_totals:
        if amount(total, 'cbc:TaxAmount', 'TaxTotal') != tax:
            errors.append('TaxTotal is not the sum of the subtotals %s' % tax)

    # The document totals.
    legal = root.find('cac:LegalMonetaryTotal', NS)
    payable = Decimal(0)
    rounding = None
    if legal is None:
        errors.append('no LegalMonetaryTotal')
    else:
        w = 'LegalMonetaryTotal'
        if amount(legal, 'cbc:LineExtensionAmount', w) != nets:
            errors.append('LineExtensionAmount is not the sum of the line nets %s' % nets)
        if amount(legal, 'cbc:TaxExclusiveAmount', w) != nets:
            errors.append('TaxExclusiveAmount is not the net %s' % nets)
        if amount(legal, 'cbc:TaxInclusiveAmount', w) != nets + tax:
            errors.append('TaxInclusiveAmount is not net + VAT %s' % (nets + tax))
        if amount(legal, 'cbc:AllowanceTotalAmount', w) != 0 or amount(legal, 'cbc:PrepaidAmount', w) != 0:
            errors.append('allowance or prepaid amount is not 0')
        if legal.find('cbc:PayableRoundingAmount', NS) is not None:
            rounding = amount(legal, 'cbc:PayableRoundingAmount', w)
            if rounding == 0:
                errors.append('a payable rounding amount of 0 is written')
        payable = amount(legal, 'cbc:PayableAmount', w)
        if payable != nets + tax + (rounding or 0):
            errors.append('PayableAmount %s is not net + VAT + rounding' % payable)
        # Each line total was split into net and VAT with half a halala of rounding at most,
        # and the VAT of the standard-rate group rounds once more.
        limit = Decimal('0.00575') * standard_lines + Decimal('0.005')
        if abs(rounding or 0) > limit:
            errors.append('payable rounding %s beyond %s' % (rounding, limit))

    def reference(ident):
        for ref in root.findall('cac:AdditionalDocumentReference', NS):
            if text(ref, 'cbc:ID') == ident:
                return ref
        return None

    qr = reference('QR')
    pih = reference('PIH')
    icv = reference('ICV')
    supplier = root.find('cac:AccountingSupplierParty/cac:Party', NS)
    buyer = root.find('cac:AccountingCustomerParty/cac:Party', NS)
    # The texts people wrote (names, addresses, reasons), as opposed to codes and base64.
    human = ('cbc:Name', 'cbc:RegistrationName', 'cbc:StreetName', 'cbc:CityName', 'cbc:InstructionNote',
             'cbc:TaxExemptionReason')
    texts = [e.text for tag in human for e in root.iter(q(tag)) if e.text]
    fields = {
        'type_code': text(root, 'cbc:InvoiceTypeCode'),
        'type_name': root.find('cbc:InvoiceTypeCode', NS).get('name'),
        'issue_date': text(root, 'cbc:IssueDate'),
        'issue_time': text(root, 'cbc:IssueTime'),
        'seller_name': text(supplier, 'cac:PartyLegalEntity/cbc:RegistrationName'),
        'seller_vat': text(supplier, 'cac:PartyTaxScheme/cbc:CompanyID'),
        'payable': str(payable),
        'tax': str(tax),
        'rounding': None if rounding is None else str(rounding),
        'qr': None if qr is None else text(qr, 'cac:Attachment/cbc:EmbeddedDocumentBinaryObject'),
        'pih': None if pih is None else text(pih, 'cac:Attachment/cbc:EmbeddedDocumentBinaryObject'),
        'icv': None if icv is None else text(icv, 'cbc:UUID'),
        'signature_value': text(root, './/ds:SignatureValue'),
        'digest_values': [e.text for e in root.iter(q('ds:DigestValue'))],
        'billing_reference': text(root, 'cac:BillingReference/cac:InvoiceDocumentReference/cbc:ID'),
        'lines': len(lines),
        'max_quantity_decimals': max_decimals,
        'categories': sorted(set(c for c, _ in groups)),
        'exemption_codes': codes,
        'buyer': None if buyer is None else {
            'country': text(buyer, 'cac:PostalAddress/cac:Country/cbc:IdentificationCode'),
            'vat': text(buyer, 'cac:PartyTaxScheme/cbc:CompanyID'),
            'id_scheme': (buyer.find('cac:PartyIdentification/cbc:ID', NS).get('schemeID')
                          if buyer.find('cac:PartyIdentification/cbc:ID', NS) is not None else None),
        },
        'specials': sorted(set(c for t in texts for c in t if c in '&<>"\'')),
        'arabic': any('\u0600' <= c <= '\u06ff' for t in texts for c in t),
        'longest_text': max((len(t) for t in texts), default=0),
    }
    return {'file': path, 'errors': errors, 'fields': fields}


def main():
    for path in sys.argv[1:]:
        try:
            result = check(path)
        except Exception as e:  # a file that cannot be read is one more failure to report
            result = {'file': path, 'errors': ['%s: %s' % (type(e).__name__, e)], 'fields': {}}
        print(json.dumps(result, ensure_ascii=False))


if __name__ == '__main__':
    main()
