#!/usr/bin/env python3
"""Writes the settings pages' small images under res/sampler/: the check box in its two states and the arrows of
the spin boxes.

Run by hand from the top folder: python3 res/tools/settings_art.py
"""

from round_frames import blend, png, segment_distance

FOLDER = 'res/sampler'
BOX = 15
ARROW = 7
SAMPLES = 4
FRAME = (150, 150, 150)
FILL = (46, 46, 46)
ACCENT = (54, 156, 173)
MARK = (255, 255, 255)
ARROW_COLOUR = (220, 220, 220)


def render(width, height, layers_at):
    """RGBA rows; layers_at(x, y) gives the (colour, inside) layers at a sample point, bottom first."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            sums = None
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    layers = layers_at(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)
                    if sums is None:
                        sums = [0.0] * len(layers)
                    for i, (_, inside) in enumerate(layers):
                        sums[i] += 1.0 if inside else 0.0
            row += blend((rgb, cover / (SAMPLES * SAMPLES)) for (rgb, _), cover in zip(layers_at(0, 0), sums))
        rows.append(bytes(row))
    return rows


def check_box(selected):
    """A rounded dark box with a grey frame; selected adds a teal fill and a white tick."""
    def layers_at(px, py):
        inner = 1.0 <= px <= BOX - 1.0 and 1.0 <= py <= BOX - 1.0
        frame = 0.0 <= px <= BOX and 0.0 <= py <= BOX
        result = [(FRAME, frame), (FILL, inner)]
        if selected:
            result.append((ACCENT, 2.0 <= px <= BOX - 2.0 and 2.0 <= py <= BOX - 2.0))
            tick = min(segment_distance(px, py, 3.5, 7.5, 6.5, 10.5), segment_distance(px, py, 6.5, 10.5, 11.5, 4.5))
            result.append((MARK, tick <= 1.1))
        return result
    return render(BOX, BOX, layers_at)


def arrow(up):
    """A filled triangle pointing up or down."""
    def layers_at(px, py):
        v = (ARROW - py) if up else py
        half = v / 2.0 + 0.3
        inside = 1.0 <= v <= ARROW - 0.5 and abs(px - ARROW / 2.0) <= half - 0.5
        return [(ARROW_COLOUR, inside)]
    return render(ARROW, ARROW, layers_at)


def main():
    images = {
        'checkbox_normal_settings.png': (BOX, BOX, check_box(False)),
        'checkbox_selected_settings.png': (BOX, BOX, check_box(True)),
        'vscroll_up_arrow.png': (ARROW, ARROW, arrow(True)),
        'vscroll_down_arrow.png': (ARROW, ARROW, arrow(False)),
    }
    for name, (width, height, rows) in images.items():
        with open('%s/%s' % (FOLDER, name), 'wb') as out:
            out.write(png(width, height, rows))


if __name__ == '__main__':
    main()
