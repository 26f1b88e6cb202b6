#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Prints the state V-Chorus handed Ardour, as Ardour saved it in a session: the XML
inside the plug-in's state blob (JUCE's copyXmlToBinary: "VC2!", a 32-bit size, then
the text).

Ardour keeps a VST3's state in the session file, base64 in the processor's <chunk>.
An LV2's state goes into the session's plugins/<processor id>/<state-dir>/state.ttl;
JUCE's wrapper writes it there as one string property, the blob in JUCE's own base64
("<size>." then six bits a character, least significant first).

With a preset name and id=value pairs after the file, it also checks them: the
state's currentPreset, and each parameter within 1e-4 of the value (its own units);
it prints a line per check and exits 1 if any fails.

Usage: plugin-state.py SESSION.ardour [PRESET id=value ...]"""

import base64
import os
import pathlib
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
XML_BLOB_MAGIC = b"VC2!"


def juce_base64_decode(text):
    size, _, digits = text.partition(".")
    value = 0
    for position, digit in enumerate(digits):
        value |= JUCE_BASE64.index(digit) << (6 * position)
    return value.to_bytes(int(size), "little") if int(size) else b""


def xml_in_blob(blob):
    start = blob.find(XML_BLOB_MAGIC)
    if start < 0:
        sys.exit("no JUCE XML blob in the plug-in's state")
    (length,) = struct.unpack_from("<I", blob, start + 4)
    return blob[start + 8 : start + 8 + length].rstrip(b"\0").decode("utf-8")


def chorus_blob(session_file):
    root = ElementTree.parse(session_file).getroot()
    processor = root.find(".//Processor[@name='V-Chorus']")
    if processor is None:
        sys.exit(f"no V-Chorus processor in {session_file}")
    kind = processor.get("type")
    if kind == "vst3":
        return base64.b64decode(processor.find("vst3/chunk").text)
    if kind == "lv2":
        state_dir = processor.find("lv2").get("state-dir")
        state = session_file.parent / "plugins" / processor.get("id") / state_dir / "state.ttl"
        uri = re.escape(os.environ["VCHORUS_LV2_URI"])
        literal = re.search(r"<" + uri + r':StateString>\s+"([^"]*)"', state.read_text())
        if literal is None:
            sys.exit(f"no state string in {state}")
        return juce_base64_decode(literal.group(1))
    sys.exit(f"V-Chorus saved as '{kind}', neither vst3 nor lv2")


def check(state_xml, preset, expected):
    root = ElementTree.fromstring(state_xml)
    saved = {param.get("id"): float(param.get("value")) for param in root.iter("PARAM")}
    failures = 0
    if root.get("currentPreset") == preset:
        print(f"ok: currentPreset=\"{preset}\"")
    else:
        print(f"FAIL: currentPreset is \"{root.get('currentPreset')}\", expected \"{preset}\"")
        failures += 1
    for pair in expected:
        name, value = pair.split("=")
        if name in saved and abs(saved[name] - float(value)) <= 1e-4:
            print(f"ok: {name}={saved[name]:.6g}")
        else:
            print(f"FAIL: {name} is {saved.get(name)}, expected {value}")
            failures += 1
    return failures


state = xml_in_blob(chorus_blob(pathlib.Path(sys.argv[1])))
print(state)
if len(sys.argv) > 2:
    sys.exit(1 if check(state, sys.argv[2], sys.argv[3:]) else 0)
