#!/usr/bin/env python3
"""Writes the neutral controller picture that the controller popup shows when a mapping has none:
res/midi/mapping/res/consola.png, a flat two-deck controller seen from above.

Run by hand from the top folder: python3 res/tools/controller_art.py
"""

from round_frames import png
from settings_art import render

PATH = 'res/midi/mapping/res/consola.png'
WIDTH, HEIGHT = 240, 120
BODY = (70, 70, 70)
EDGE = (150, 150, 150)
WHEEL = (30, 30, 30)
RIM = (54, 156, 173)
FADER = (200, 200, 200)


def rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def layers_at(x, y):
    return [
        (EDGE, rounded(x, y, 4, 8, 236, 112, 14)),
        (BODY, rounded(x, y, 7, 11, 233, 109, 11)),
        (RIM, circle(x, y, 58, 60, 38) or circle(x, y, 182, 60, 38)),
        (WHEEL, circle(x, y, 58, 60, 34) or circle(x, y, 182, 60, 34)),
        (EDGE, circle(x, y, 58, 60, 6) or circle(x, y, 182, 60, 6)),
        (FADER, any(abs(x - fx) < 1.5 and 24 <= y <= 78 for fx in (110, 130))
         or (98 <= x <= 142 and 90 <= y <= 93)),
        (RIM, (105 <= x <= 115 and 44 <= y <= 50) or (125 <= x <= 135 and 56 <= y <= 62) or (116 <= x <= 124 and 87 <= y <= 96)),
    ]


def main():
    with open(PATH, 'wb') as out:
        out.write(png(WIDTH, HEIGHT, render(WIDTH, HEIGHT, layers_at)))


if __name__ == '__main__':
    main()
