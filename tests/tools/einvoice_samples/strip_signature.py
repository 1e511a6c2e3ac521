#!/usr/bin/python3
"""Writes each signed invoice without its signature parts, for hashing.

usage: strip_signature.py OUT_DIR FILE.xml...

Removes ext:UBLExtensions, cac:Signature and the AdditionalDocumentReference whose ID is "QR",
as the three XPath transforms of the invoice's signature do, using Python's own DOM (a toolkit
the signer does not share) and writes OUT_DIR/<name of FILE>. The result still needs canonical
form (xmllint --c14n11) before its SHA-256 is the invoice hash.
"""
import os
import sys
from xml.dom import minidom

EXT = 'urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2'
CAC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'
CBC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'


def text_of(element):
    return ''.join(n.data for n in element.childNodes if n.nodeType == n.TEXT_NODE)


def strip(path):
    doc = minidom.parse(path)
    root = doc.documentElement
    drop = list(root.getElementsByTagNameNS(EXT, 'UBLExtensions'))
    drop += list(root.getElementsByTagNameNS(CAC, 'Signature'))
    for ref in root.getElementsByTagNameNS(CAC, 'AdditionalDocumentReference'):
        ids = [c for c in ref.childNodes
               if c.nodeType == c.ELEMENT_NODE and c.namespaceURI == CBC and c.localName == 'ID']
        if ids and text_of(ids[0]) == 'QR':
            drop.append(ref)
    for element in drop:
        element.parentNode.removeChild(element)
    # A carriage return the parser turned back into a character is written as a reference
    # again, so that the canonicaliser reading the result sees it rather than a line end.
    return root.toxml().replace('\r', '&#xD;').encode('utf-8')


def main():
    out_dir = sys.argv[1]
    for path in sys.argv[2:]:
        with open(os.path.join(out_dir, os.path.basename(path)), 'wb') as f:
            f.write(strip(path))


if __name__ == '__main__':
    main()
