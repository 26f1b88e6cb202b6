#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Tells from a screenshot which of its two faces the editor shows.

    editor-look.py SHOT.png page      the live page, with the plug-in's values: aged
                                      paper, and the knobs' green vines at the plug-in's
                                      defaults, which the page learns only when the
                                      plug-in answers its first messages
    editor-look.py SHOT.png message   the note that WebKitGTK is missing: dark text on
                                      flat paper colour, where the page has texture

The shot may hold more than the editor (a window's title bar, say): only the bottom
125 rows, where every host here puts the 700 x 125 editor, are looked at.
Prints what it measured; exits 0 when the shot shows that face, 1 otherwise.
Needs Pillow (Debian: python3-pil).
"""
import sys

from PIL import Image, ImageStat

VINE = (0x5A, 0x7A, 0x6A)
PAPER = (0xF5, 0xE6, 0xD3)
# Before the plug-in answers, the page draws every vine at 0, a quarter ring each: with
# the LFO ring that is about 840 pixels of the vines' green. At the plug-in's defaults
# (depth and mix 50 %, width 70 %...) the vines are longer: about 1560.
WITH_PLUGIN_VALUES = 1200


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def main():
    shot, face = sys.argv[1], sys.argv[2]
    image = Image.open(shot).convert("RGB")
    editor = image.crop((0, max(0, image.height - 125), image.width, image.height))
    pixels = list(editor.getdata())
    green = sum(near(p, VINE, 24) for p in pixels)
    dark = sum(sum(p) / 3 < 110 for p in pixels)
    paper_like = sum(near(p, PAPER, 6) for p in pixels) / len(pixels)
    spread = max(ImageStat.Stat(editor).stddev)
    print(f"{shot}: {green} vine-green pixels, {dark} dark, {100 * paper_like:.0f}% flat paper colour, spread {spread:.1f}")

    if face == "page":
        ok = green >= WITH_PLUGIN_VALUES and paper_like < 0.5
    elif face == "message":
        ok = dark > 150 and paper_like > 0.85
    else:
        sys.exit(f"unknown face {face!r}: page or message")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
