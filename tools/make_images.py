#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Draws the editor's two images: an aged-paper background and a plate of insects in ink.

Both are generated, not sampled, so anyone can rebuild them:
    tools/make_images.py resources/
It also draws the Standalone app's desktop icon from the same look (the paper, a knob's
vine and the LFO ring with its dot), at the sizes the package installs:
    tools/make_images.py --icons packaging/icons/
Needs Pillow (Debian: python3-pil). The random seed is fixed, so the output is the same
on every run with the same Pillow.

The page sets its knob labels, value texts and "LFO" straight onto these images, in small
light type, so behind them both images must be plain paper: no specimen, no foxing spot and
only a gentle texture. The script works out where that text falls in each image and refuses
to write a plate whose ink reaches it.
"""
import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

PAPER_SIZE = (964, 598)
PLATE_SIZE = (634, 868)
INK = (43, 33, 24)

# The page (resources/index.html) is 700 x 125 px. Where it sets text on the images, as
# (left, top, right, bottom) in page pixels, with room for fonts wider or taller than
# Chromium's Liberation Serif: the row of knob labels and values, and "LFO" above its ring.
PAGE_SIZE = (700, 125)
PAGE_TEXT = ((24, 72, 676, 106), (322, 20, 378, 40))


def on_paper(box):
    """A page box in the paper's pixels: the page shows the paper with background-size: cover,
    centred, so a strip across its middle at a uniform scale."""
    scale = max(PAGE_SIZE[0] / PAPER_SIZE[0], PAGE_SIZE[1] / PAPER_SIZE[1])
    left = (PAGE_SIZE[0] - PAPER_SIZE[0] * scale) / 2
    top = (PAGE_SIZE[1] - PAPER_SIZE[1] * scale) / 2
    return ((box[0] - left) / scale, (box[1] - top) / scale, (box[2] - left) / scale, (box[3] - top) / scale)


def on_plate(box):
    """A page box in the plate's pixels: the page shows the plate 700 px high, centred and
    turned a quarter clockwise, so page x runs up the plate and page y runs across it."""
    scale = PAGE_SIZE[0] / PLATE_SIZE[1]
    cx, cy = PAGE_SIZE[0] / 2, PAGE_SIZE[1] / 2
    return (PLATE_SIZE[0] / 2 + (box[1] - cy) / scale, PLATE_SIZE[1] / 2 - (box[2] - cx) / scale,
            PLATE_SIZE[0] / 2 + (box[3] - cy) / scale, PLATE_SIZE[1] / 2 - (box[0] - cx) / scale)


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def noise_layer(size, scale, rng):
    """Smooth value noise: random grey at a coarse grid, scaled up with bicubic filtering."""
    small = Image.new("L", (max(2, size[0] // scale), max(2, size[1] // scale)))
    small.putdata([rng.randrange(256) for _ in range(small.width * small.height)])
    return small.resize(size, Image.BICUBIC)


def paper(rng):
    base = Image.new("RGB", PAPER_SIZE, (226, 211, 178))
    text = [on_paper(box) for box in PAGE_TEXT]

    # Mottled tone at three scales, like pulp that settled unevenly. The finer two are kept
    # faint: the page shows the paper at 0.73 scale and sets 8 px type on it.
    for scale, strength in ((160, 0.22), (40, 0.07), (6, 0.05)):
        layer = noise_layer(PAPER_SIZE, scale, rng).convert("RGB")
        tinted = ImageChops.multiply(layer, Image.new("RGB", PAPER_SIZE, (255, 236, 200)))
        base = Image.blend(base, tinted, strength)

    draw = ImageDraw.Draw(base, "RGBA")

    # Fibres: short faint strokes in random directions.
    for _ in range(2600):
        x, y = rng.uniform(0, PAPER_SIZE[0]), rng.uniform(0, PAPER_SIZE[1])
        angle, length = rng.uniform(0, math.pi), rng.uniform(3, 14)
        shade = rng.choice(((120, 96, 60, 20), (255, 248, 230, 25)))
        draw.line((x, y, x + length * math.cos(angle), y + length * math.sin(angle)), fill=shade, width=1)

    # Foxing: soft brown spots, denser towards the edges, and none where the page sets text.
    # A skipped spot still takes its random numbers, so the spots after it stay where they were.
    for _ in range(70):
        edge = rng.random() < 0.7
        x = rng.choice((rng.uniform(0, 120), rng.uniform(PAPER_SIZE[0] - 120, PAPER_SIZE[0]))) if edge else rng.uniform(0, PAPER_SIZE[0])
        y = rng.uniform(0, PAPER_SIZE[1])
        r = rng.uniform(2, 11)
        alpha = rng.randrange(18, 60)
        reach = (x - r - 3, y - r - 3, x + r + 3, y + r + 3)
        if not any(overlaps(reach, box) for box in text):
            draw.ellipse((x - r, y - r, x + r, y + r), fill=(150, 104, 52, alpha))

    base = base.filter(ImageFilter.GaussianBlur(0.6))

    # Under the text, soften the grain and fibres but keep the mottling, and fade in gently,
    # so the row reads as the same sheet rather than a smoothed stripe.
    calm = Image.new("L", PAPER_SIZE, 0)
    for box in text:
        ImageDraw.Draw(calm).rectangle((box[0] - 8, box[1] - 8, box[2] + 8, box[3] + 8), fill=255)
    calm = calm.filter(ImageFilter.GaussianBlur(10))
    base = Image.composite(base.filter(ImageFilter.GaussianBlur(4)), base, calm)

    # Darker, warmer edges: a vignette from a blurred inset rectangle. Its sides stay
    # outside the first and last knobs' texts, where a slope would read as a stain.
    mask = Image.new("L", PAPER_SIZE, 0)
    ImageDraw.Draw(mask).rectangle((20, 40, PAPER_SIZE[0] - 20, PAPER_SIZE[1] - 40), fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(40))
    edge_tone = ImageChops.multiply(base, Image.new("RGB", PAPER_SIZE, (196, 160, 112)))
    aged = Image.composite(base, edge_tone, mask)

    # Lift it back towards cream: a light page that dark ink reads well on.
    return Image.blend(aged, Image.new("RGB", PAPER_SIZE, (244, 234, 212)), 0.45)


def leg(draw, x, y, direction, length, rng):
    """A jointed insect leg: three segments bending away from the body."""
    angle = direction
    for segment in range(3):
        nx = x + length * math.cos(angle)
        ny = y + length * math.sin(angle)
        draw.line((x, y, nx, ny), fill=INK + (255,), width=2 if segment < 2 else 1)
        x, y = nx, ny
        angle += rng.uniform(0.3, 0.7) * (1 if math.cos(direction) > 0 else -1)
        length *= 0.8


def beetle(draw, cx, cy, size, rng):
    body_w, body_h = size * 0.5, size * 0.8
    for i, side in enumerate((-1, 1)):
        for row in range(3):
            base_angle = math.pi * (0.2 + 0.3 * row) if side > 0 else math.pi * (0.8 - 0.3 * row)
            leg(draw, cx + side * body_w * 0.35, cy - body_h * 0.1 + row * body_h * 0.18, base_angle - 0.3, size * 0.22, rng)
    # Wing cases with a seam and stippling.
    draw.ellipse((cx - body_w / 2, cy - body_h * 0.3, cx + body_w / 2, cy + body_h / 2), fill=(92, 70, 44, 255), outline=INK + (255,), width=2)
    draw.line((cx, cy - body_h * 0.28, cx, cy + body_h / 2), fill=INK + (255,), width=2)
    for _ in range(int(size * 1.5)):
        px, py = rng.uniform(-body_w / 2.6, body_w / 2.6), rng.uniform(-body_h * 0.2, body_h * 0.45)
        draw.point((cx + px, cy + py), fill=(30, 22, 14, 255))
    # Thorax, head, antennae.
    draw.ellipse((cx - body_w * 0.32, cy - body_h * 0.48, cx + body_w * 0.32, cy - body_h * 0.22), fill=(70, 52, 34, 255), outline=INK + (255,), width=2)
    draw.ellipse((cx - body_w * 0.18, cy - body_h * 0.62, cx + body_w * 0.18, cy - body_h * 0.44), fill=INK + (255,))
    for side in (-1, 1):
        points = [(cx + side * body_w * 0.1, cy - body_h * 0.6)]
        for k in range(1, 6):
            points.append((points[-1][0] + side * size * 0.06, points[-1][1] - size * 0.07 + k * 1.5))
        draw.line(points, fill=INK + (255,), width=1)


def moth(draw, cx, cy, size, rng):
    span = size
    for side in (-1, 1):
        fore = [(cx, cy - size * 0.1), (cx + side * span * 0.55, cy - size * 0.35), (cx + side * span * 0.6, cy - size * 0.05), (cx, cy + size * 0.05)]
        hind = [(cx, cy + size * 0.02), (cx + side * span * 0.4, cy + size * 0.05), (cx + side * span * 0.35, cy + size * 0.3), (cx, cy + size * 0.15)]
        draw.polygon(fore, fill=(176, 150, 112, 235), outline=INK + (255,))
        draw.polygon(hind, fill=(150, 122, 86, 235), outline=INK + (255,))
        # Veins fanning out from the body.
        for k in range(5):
            t = 0.2 + 0.15 * k
            tip = (cx + side * span * 0.55 * (0.7 + 0.3 * t), cy - size * 0.35 + size * 0.3 * t)
            draw.line((cx, cy - size * 0.05, tip[0], tip[1]), fill=INK + (150,), width=1)
        # An eye-spot on each forewing.
        ex, ey = cx + side * span * 0.35, cy - size * 0.15
        draw.ellipse((ex - size * 0.06, ey - size * 0.06, ex + size * 0.06, ey + size * 0.06), outline=INK + (255,), width=2)
        draw.ellipse((ex - size * 0.02, ey - size * 0.02, ex + size * 0.02, ey + size * 0.02), fill=INK + (255,))
        draw.line((cx, cy - size * 0.15, cx + side * size * 0.15, cy - size * 0.35), fill=INK + (255,), width=1)
    draw.ellipse((cx - size * 0.05, cy - size * 0.18, cx + size * 0.05, cy + size * 0.25), fill=(60, 44, 30, 255), outline=INK + (255,))


def dragonfly(draw, cx, cy, size, rng):
    for side in (-1, 1):
        for row, reach in ((0, 0.55), (1, 0.5)):
            y = cy - size * 0.12 + row * size * 0.1
            wing = (cx, y - size * 0.03, cx + side * size * reach, y + size * 0.05)
            draw.ellipse((min(wing[0], wing[2]), wing[1], max(wing[0], wing[2]), wing[3]), fill=(200, 190, 165, 120), outline=INK + (255,))
            for k in range(1, 8):
                x = cx + side * size * reach * k / 8
                draw.line((x, y - size * 0.02, x, y + size * 0.04), fill=INK + (90,), width=1)
    draw.line((cx, cy - size * 0.1, cx, cy + size * 0.55), fill=INK + (255,), width=4)
    for k in range(10):
        y = cy + size * 0.05 * k
        draw.line((cx - 3, y, cx + 3, y), fill=(230, 220, 200, 255), width=1)
    draw.ellipse((cx - size * 0.07, cy - size * 0.22, cx + size * 0.07, cy - size * 0.09), fill=INK + (255,))


# (kind, centre x, centre y, size) in plate pixels. The page shows only plate columns 240
# to 395, and its row of labels and values falls on columns 329 to 371 all the way down, so
# the specimens stand in two columns either side of that gutter; the left one also leaves
# room around "LFO".
SPECIMENS = [
    (moth, 200, 150, 200), (beetle, 272, 330, 90), (dragonfly, 190, 560, 240), (beetle, 282, 770, 70),
    (dragonfly, 460, 170, 140), (moth, 480, 420, 170), (beetle, 420, 700, 120),
]


def plate(rng):
    image = Image.new("RGBA", PLATE_SIZE, (0, 0, 0, 0))
    text = [on_plate(box) for box in PAGE_TEXT]
    for draw_specimen, x, y, size in SPECIMENS:
        layer = Image.new("RGBA", PLATE_SIZE, (0, 0, 0, 0))
        draw_specimen(ImageDraw.Draw(layer, "RGBA"), x, y, size, rng)
        # The bleed and the browser's scaling spread ink a few pixels past the strokes.
        left, top, right, bottom = layer.getchannel("A").getbbox()
        reach = (left - 4, top - 4, right + 4, bottom + 4)
        for box in text:
            if overlaps(reach, box):
                sys.exit(f"make_images: the {draw_specimen.__name__} at ({x}, {y}) reaches {reach}, "
                         f"behind the page's text at {tuple(round(v) for v in box)} on the plate")
        image.alpha_composite(layer)
    # A little ink bleed keeps the strokes from looking machine-made.
    alpha = image.getchannel("A").filter(ImageFilter.GaussianBlur(0.7))
    image.putalpha(alpha)
    return image


ICON_SIZES = (48, 128, 256)
VINE = (90, 122, 106)          # the page's knob vine and LFO ring, #5a7a6a
TRACK = (139, 115, 85, 77)     # the page's knob track, rgba(139, 115, 85, 0.3)


def icon(size):
    """The editor in one tile: a square of its paper with rounded corners, a knob's track
    and vine three-quarters round, and inside it the LFO ring with its dot. Drawn at four
    times the size and scaled down, for smooth edges."""
    big = size * 4
    sheet = paper(random.Random(1964))
    side = min(sheet.size)
    left = (sheet.width - side) // 2
    tile = sheet.crop((left, 0, left + side, side)).resize((big, big), Image.LANCZOS).convert("RGBA")

    draw = ImageDraw.Draw(tile, "RGBA")
    centre, knob = big / 2, big * 0.36
    box = (centre - knob, centre - knob, centre + knob, centre + knob)
    stroke = max(4, big // 22)
    # The page turns its knobs so that their 270 degrees open at the bottom.
    draw.arc(box, 135, 405, fill=TRACK, width=stroke)
    draw.arc(box, 135, 135 + 270 * 0.7, fill=VINE, width=stroke)
    ring = big * 0.2
    draw.ellipse((centre - ring, centre - ring, centre + ring, centre + ring), outline=VINE, width=max(3, stroke * 3 // 4))
    dot, angle = big * 0.05, math.radians(-30)
    x, y = centre + ring * math.cos(angle), centre + ring * math.sin(angle)
    draw.ellipse((x - dot, y - dot, x + dot, y + dot), fill=VINE)

    corners = Image.new("L", (big, big), 0)
    ImageDraw.Draw(corners).rounded_rectangle((0, 0, big - 1, big - 1), radius=big // 6, fill=255)
    tile.putalpha(corners)
    return tile.resize((size, size), Image.LANCZOS)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--icons":
        out = Path(sys.argv[2])
        out.mkdir(parents=True, exist_ok=True)
        for size in ICON_SIZES:
            icon(size).save(out / f"{size}.png", "PNG", optimize=True)
        return
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "resources")
    out.mkdir(parents=True, exist_ok=True)
    paper(random.Random(1964)).save(out / "paper1.jpg", "JPEG", quality=86, optimize=True)
    plate(random.Random(868)).save(out / "insects.png", "PNG", optimize=True)


if __name__ == "__main__":
    main()
