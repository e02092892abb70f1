#!/usr/bin/env python3
"""Writes the preparation strip's vector images under res/prepare/ (resource prefix /prepare) and the
guided help's arrows under res/help/ (resource prefix /help), and lists them in res/deck.qrc.

Run by hand from the top folder: python3 res/tools/prepare_art.py

The strip's buttons stretch with the window but draw their document at its own size, so each
document is as wide as the button is at the window's usual width and 33 pixels high (47 for cue and
play). The looks are those of the skin's buttons (see skin_art.py).
"""

import os

from skin_art import (GREY, arc_arrow, chevron, document, filled, several, stroked, text, triangle, push, toggle)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
H = 33


def strip():
    turn, turn_head = arc_arrow(30, 17, 8, 200, 250)

    def chevrons(right, count, w):
        c = w / 2
        offsets = (-3, 3) if count == 2 else (0,)
        return several(*(stroked(chevron(c + dx, H / 2, 11, right)) for dx in offsets))

    return {
        'prepare/prev_song': push(57, H, several(filled(triangle(30, H / 2, 10, 'left')), stroked('M23 11 V22', 2))),
        'prepare/next_song': push(57, H, several(filled(triangle(27, H / 2, 10, 'right')), stroked('M34 11 V22', 2))),
        'prepare/keyboard_prepare': document(114, H, [('normal', [
            '<rect x="0" y="0" width="114" height="33" fill="#4c4c4c"/>',
            '<rect x="1" y="1" width="112" height="31" fill="#101010"/>'])]),
        'prepare/shrink_prepare': push(57, H, several(filled(triangle(21, H / 2, 8, 'right')),
                                                      filled(triangle(36, H / 2, 8, 'left')),
                                                      stroked('M28.5 10 V23', 1.2))),
        'prepare/expand_grid_prepare': push(57, H, several(filled(triangle(19, H / 2, 8, 'left')),
                                                           filled(triangle(38, H / 2, 8, 'right')),
                                                           stroked('M26.5 10 V23 M30.5 10 V23', 1.2))),
        'prepare/half_prepare': push(57, H, text('/2', 13)),
        'prepare/double_prepare': push(57, H, text('x2', 13)),
        'prepare/left_fast_prepare': push(57, H, chevrons(False, 2, 57)),
        'prepare/left_slow_prepare': push(57, H, chevrons(False, 1, 57)),
        'prepare/right_slow_prepare': push(57, H, chevrons(True, 1, 57)),
        'prepare/right_fast_prepare': push(57, H, chevrons(True, 2, 57)),
        'prepare/set_downbeat': push(57, H, several(stroked('M24 9 V25', 1.6), filled('M25 9 L34 12.5 L25 16Z'))),
        'prepare/tap_prepare': toggle(114, H, text('TAP', 13)),
        'prepare/undo_prepare': push(74, H, several(stroked('M31 13 H41 a5 5 0 0 1 0 10 H35', 1.6),
                                                    filled('M27 13 L32 9 V17Z'))),
        'prepare/reanalyse_prepare': push(74, H, several(stroked(turn, 1.6),
                                                         filled(turn_head))),
        'prepare/loop_in_prepare': toggle(38, H, text('IN', 11)),
        'prepare/loop_out_prepare': toggle(38, H, text('OUT', 11)),
        'prepare/cue_prepare': toggle(69, 47, text('CUE', 13), accent='red'),
        'prepare/play_prepare': toggle(69, 47, several(filled(triangle(29, 23.5, 12, 'right')),
                                                       filled('M38 17.5 h3 v12 h-3Z M44 17.5 h3 v12 h-3Z'))),
        'prepare/Q_deck_prepare': toggle(38, H, text('Q', 13)),
    }


def help_arrows():
    def arrow(direction):
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="7" height="8" viewBox="0 0 7 8">\n'
                '<path d="%s" fill="%s"/>\n</svg>\n' % (triangle(3.5, 4, 7, direction), GREY))
    return {'help/arrow_back_help': arrow('left'), 'help/arrow_next_help': arrow('right')}


def main():
    art = strip()
    art.update(help_arrows())
    entries = {'prepare': [], 'help': []}
    for name, svg in art.items():
        path = os.path.join(ROOT, 'res', name + '.svg')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as out:
            out.write(svg)
        entries[name.split('/')[0]].append(name)
    with open(os.path.join(ROOT, 'res', 'deck.qrc'), 'w') as out:
        out.write('<RCC>\n')
        for prefix, names in entries.items():
            out.write('  <qresource prefix="/%s">\n' % prefix)
            for name in sorted(names):
                out.write('    <file alias="res/%s.svg">%s.svg</file>\n' % (name, name))
            out.write('  </qresource>\n')
        out.write('</RCC>\n')


if __name__ == '__main__':
    main()
