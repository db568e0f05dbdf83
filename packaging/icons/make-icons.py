#!/usr/bin/python3
"""Draws the program icon of Tarnvell at 16, 32, 48 and 64 pixels (32-bit RGBA PNG files).

The picture: a rounded blue tile holding a small landscape picture (sky, sun, hill) on the left and an
orange arrow pointing right, the program's business: one picture in, another kind of picture out.
Each size is drawn at eight times its size and scaled down, so the edges are smoothed.

Run with Debian's Python, which has Pillow:  /usr/bin/python3 packaging/icons/make-icons.py
"""
import os

from PIL import Image, ImageDraw

SIZES = (16, 32, 48, 64)
OVERSAMPLE = 8
HERE = os.path.dirname(os.path.abspath(__file__))

TILE = (38, 94, 168, 255)
TILE_EDGE = (24, 62, 118, 255)
PAPER = (250, 250, 246, 255)
SKY = (160, 206, 240, 255)
SUN = (255, 204, 51, 255)
HILL = (76, 160, 88, 255)
ARROW = (255, 140, 26, 255)


def draw(size):
    s = size * OVERSAMPLE
    u = s / 64.0  # one unit of the 64-pixel design grid
    image = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)

    d.rounded_rectangle([2 * u, 2 * u, 62 * u, 62 * u], radius=12 * u, fill=TILE_EDGE)
    d.rounded_rectangle([4 * u, 4 * u, 60 * u, 60 * u], radius=10 * u, fill=TILE)

    # The picture: a sheet with sky, sun and a hill, tilted a little toward the viewer by its shadow.
    d.rectangle([10 * u, 14 * u, 38 * u, 46 * u], fill=(0, 0, 0, 70))
    d.rectangle([8 * u, 12 * u, 36 * u, 44 * u], fill=PAPER)
    d.rectangle([11 * u, 15 * u, 33 * u, 41 * u], fill=SKY)
    d.ellipse([24 * u, 18 * u, 31 * u, 25 * u], fill=SUN)
    d.polygon([(11 * u, 41 * u), (11 * u, 33 * u), (19 * u, 26 * u), (27 * u, 33 * u), (33 * u, 30 * u),
               (33 * u, 41 * u)], fill=HILL)

    # The arrow: a shaft and a head pointing right.
    d.rectangle([38 * u, 40 * u, 48 * u, 48 * u], fill=ARROW)
    d.polygon([(46 * u, 32 * u), (58 * u, 44 * u), (46 * u, 56 * u)], fill=ARROW)

    return image.resize((size, size), Image.LANCZOS)


def main():
    for size in SIZES:
        path = os.path.join(HERE, "tarnvell-%d.png" % size)
        draw(size).save(path, "PNG")
        print(path)


if __name__ == "__main__":
    main()
