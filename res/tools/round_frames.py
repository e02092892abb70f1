#!/usr/bin/env python3
"""Writes the film strip of a "round" slider: frames NAME_01.png ... of a knob turned from minimum to maximum.

Run by hand: python3 res/tools/round_frames.py FOLDER NAME [COUNT [WIDTH HEIGHT]]
"""

import math
import struct
import sys
import zlib

GROOVE = (76, 76, 76)
ACCENT = (96, 177, 214)
BODY = (32, 32, 32)
RIM = (60, 60, 60)
POINTER = (179, 179, 179)
SAMPLES = 4


def angle_of(dx, dy):
    """Clockwise angle from twelve o'clock, in degrees, -180..180."""
    return math.degrees(math.atan2(dx, -dy))


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - ax - t * vx, py - ay - t * vy)


def frame(width, height, u):
    """RGBA rows of one frame for the value u in 0..1; the travel spans 300 degrees from eight o'clock."""
    cx, cy = width / 2, height / 2 + 1
    outer = min(width, height) / 2 - 1
    value_angle = -150 + 300 * u
    reach = outer - 4
    tip = (cx + reach * math.sin(math.radians(value_angle)), cy - reach * math.cos(math.radians(value_angle)))
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            layers = [0.0] * 4  # coverage of body, groove, value arc, pointer
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px, py = x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES
                    r = math.hypot(px - cx, py - cy)
                    a = angle_of(px - cx, py - cy)
                    if r <= outer - 3.5:
                        layers[0] += 1
                    if outer - 2 <= r <= outer and -150 <= a <= 150:
                        layers[1] += 1
                        if a <= value_angle:
                            layers[2] += 1
                    if segment_distance(px, py, cx, cy, tip[0], tip[1]) <= 1.0:
                        layers[3] += 1
            row += blend((rgb, cover / (SAMPLES * SAMPLES)) for (rgb, cover) in
                         ((BODY, layers[0]), (GROOVE, layers[1]), (ACCENT, layers[2]), (POINTER, layers[3])))
        rows.append(bytes(row))
    return rows


def blend(layers):
    """One RGBA pixel from (colour, coverage 0..1) layers, bottom first."""
    colour, alpha = [0.0, 0.0, 0.0], 0.0
    for rgb, a in layers:
        if a <= 0:
            continue
        colour = [c * (1 - a) + n * a for c, n in zip(colour, rgb)]
        alpha = alpha + a * (1 - alpha)
    return bytes([int(round(c)) for c in colour] + [int(round(alpha * 255))])


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    raw = b''.join(b'\x00' + row for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    folder, name = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    width, height = (int(sys.argv[4]), int(sys.argv[5])) if len(sys.argv) > 5 else (28, 32)
    for k in range(1, count + 1):
        suffix = '_0%d' % k if k < 10 else '_%d' % k
        with open('%s/%s%s.png' % (folder, name, suffix), 'wb') as out:
            out.write(png(width, height, frame(width, height, (k - 1) / (count - 1))))


if __name__ == '__main__':
    main()
