#!/usr/bin/env python3
"""Writes the skin's vector images under res/skin/vectorial/, the song position bars' and rings' bitmaps under
res/skin/misc/ and res/skin/wheel2/ and the dialog buttons' faces under res/dialog/, and lists them in res/skin.qrc.

Run by hand from the repository's top folder after changing a look: python3 res/tools/skin_art.py

A button document holds one group per look ("normal", "hover", "pressed" and, for buttons that
light, "selected", "selected_hover", "selected_pressed"). The button draws each group into the
group's own bounds in widget pixels, so every group starts with a rectangle over the whole view
box and each document has the size the control has in the window. Slider tracks hold "normal"
(and "selected" where the lit part shows); thumbs hold "normal", "hover", "pressed" and "shadow"
(the ghost of a controller that has not picked the value up yet).

Meters and bars hold "normal" (the lit part below full), "selected" (full) and, for level meters,
"pressed" (past full); each is drawn stretched over the view and clipped to the lit part. Lamps that
show one picture of a list hold the frames "0", "1" ... in list order. The cover placeholder is one
picture without looks.
"""

import math
import os
import sys

from round_frames import png, segment_distance
from settings_art import render

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, 'res', 'skin', 'vectorial')
QRC = os.path.join(ROOT, 'res', 'skin.qrc')

GREY = '#b3b3b3'
BG = '#1c1c1c'
BG_HOVER = '#2b2b2b'
BG_PRESSED = '#141414'
OUTLINE = '#4c4c4c'
OUTLINE_HOVER = '#6c6c6c'
FONT = "font-family=\"Roboto\" font-weight=\"bold\""

# Lit colours: base and lighter (lit and hovered).
ACCENTS = {
    'blue': ('#60b1d6', '#8ccbe6'),
    'red': ('#e0443e', '#ea6d68'),
    'green': ('#6cc04a', '#8fd372'),
}


def looks(toggle, lit='fill', accent='blue'):
    """Colours per look: (background, outline, glyph). A lit skin button shows "selected_pressed" whenever
    the pointer is not over it, so that look is the plain lit one."""
    base, light = ACCENTS[accent]
    result = {
        'normal': (BG, OUTLINE, GREY),
        'hover': (BG_HOVER, OUTLINE_HOVER, '#ffffff'),
        'pressed': (BG_PRESSED, '#60b1d6', '#dcdcdc'),
    }
    if toggle and lit == 'fill':
        result.update({
            'selected': (base, base, BG_PRESSED),
            'selected_hover': (light, light, '#000000'),
            'selected_pressed': (base, base, '#000000'),
        })
    elif toggle:
        result.update({
            'selected': (BG, base, base),
            'selected_hover': (BG_HOVER, light, light),
            'selected_pressed': (BG, base, base),
        })
    return result


def document(w, h, groups):
    body = '\n'.join('  <g id="%s">\n%s\n  </g>' % (gid, '\n'.join('    ' + e for e in elements))
                     for gid, elements in groups)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%g" height="%g" viewBox="0 0 %g %g">\n%s\n</svg>\n'
            % (w, h, w, h, body))


def frame(w, h, bg, outline):
    """The outline over the whole view box and the background inside it, as two fills: a button repaints
    its document on every state change, and filled rectangles cost far less to draw than stroked ones."""
    return ['<rect x="0" y="0" width="%g" height="%g" fill="%s"/>' % (w, h, outline),
            '<rect x="1" y="1" width="%g" height="%g" fill="%s"/>' % (w - 2, h - 2, bg)]


def clear(w, h):
    """An invisible rectangle that gives a group the bounds of the whole view box."""
    return '<rect x="0" y="0" width="%g" height="%g" fill="none"/>' % (w, h)


# Glyphs: functions of (width, height, colour) that return SVG elements.

def text(label, size, dy=0.0, dx=0.0):
    def draw(w, h, c):
        return ['<text x="%g" y="%g" %s font-size="%g" text-anchor="middle" fill="%s">%s</text>'
                % (w / 2 + dx, h / 2 + size * 0.36 + dy, FONT, size, c, label)]
    return draw


def filled(path):
    def draw(w, h, c):
        return ['<path d="%s" fill="%s"/>' % (path(w, h) if callable(path) else path, c)]
    return draw


def stroked(path, width=1.5, cap='round'):
    def draw(w, h, c):
        return ['<path d="%s" fill="none" stroke="%s" stroke-width="%g" stroke-linecap="%s" '
                'stroke-linejoin="round"/>' % (path(w, h) if callable(path) else path, c, width, cap)]
    return draw


def several(*glyphs):
    def draw(w, h, c):
        return [e for g in glyphs for e in g(w, h, c)]
    return draw


def chevron(cx, cy, size, right):
    s = size / 2
    d = 1 if right else -1
    return 'M%g %g L%g %g L%g %g' % (cx - d * s / 2, cy - s, cx + d * s / 2, cy, cx - d * s / 2, cy + s)


def triangle(cx, cy, size, direction):
    s = size / 2
    if direction == 'right':
        return 'M%g %g L%g %g L%g %gZ' % (cx - s * 0.8, cy - s, cx + s, cy, cx - s * 0.8, cy + s)
    if direction == 'left':
        return 'M%g %g L%g %g L%g %gZ' % (cx + s * 0.8, cy - s, cx - s, cy, cx + s * 0.8, cy + s)
    return 'M%g %g L%g %g L%g %gZ' % (cx - s, cy - s * 0.6, cx + s, cy - s * 0.6, cx, cy + s * 0.6)


def gear(w, h):
    cx, cy, outer, inner, teeth = w / 2, h / 2, 8.0, 6.2, 8
    points = []
    for i in range(teeth * 4):
        angle = math.pi * 2 * i / (teeth * 4)
        r = outer if i % 4 in (1, 2) else inner
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    ring = 'M' + ' L'.join('%.2f %.2f' % p for p in points) + 'Z'
    hole = 'M%g %g a2.6 2.6 0 1 0 5.2 0 a2.6 2.6 0 1 0 -5.2 0Z' % (cx - 2.6, cy)
    return ring + ' ' + hole


def arc_arrow(cx, cy, r, start, sweep):
    a0, a1 = math.radians(start), math.radians(start + sweep)
    x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
    x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
    large = 1 if abs(sweep) > 180 else 0
    sense = 1 if sweep > 0 else 0
    # Arrow head at the end, pointing along the turn.
    tangent = a1 + (math.pi / 2 if sweep > 0 else -math.pi / 2)
    hx, hy = x1 + 3 * math.cos(tangent), y1 + 3 * math.sin(tangent)
    back = tangent + math.pi
    left = (hx + 3.2 * math.cos(back + 0.6), hy + 3.2 * math.sin(back + 0.6))
    right = (hx + 3.2 * math.cos(back - 0.6), hy + 3.2 * math.sin(back - 0.6))
    return ('M%.2f %.2f A%g %g 0 %d %d %.2f %.2f' % (x0, y0, r, r, large, sense, x1, y1),
            'M%.2f %.2f L%.2f %.2f L%.2f %.2fZ' % (left[0], left[1], hx, hy, right[0], right[1]))


def magnifier(sign):
    def draw(w, h, c):
        cx, cy = w / 2 - 2, h / 2 - 2
        elements = ['<circle cx="%g" cy="%g" r="5.5" fill="none" stroke="%s" stroke-width="1.5"/>' % (cx, cy, c),
                    '<path d="M%g %g L%g %g" stroke="%s" stroke-width="2" stroke-linecap="round"/>'
                    % (cx + 4, cy + 4, cx + 8, cy + 8, c)]
        bars = {'+': ['M%g %g H%g' % (cx - 3, cy, cx + 3), 'M%g %g V%g' % (cx, cy - 3, cy + 3)],
                '-': ['M%g %g H%g' % (cx - 3, cy, cx + 3)],
                '=': ['M%g %g H%g' % (cx - 2.5, cy - 1.3, cx + 2.5), 'M%g %g H%g' % (cx - 2.5, cy + 1.3, cx + 2.5)]}
        elements += ['<path d="%s" stroke="%s" stroke-width="1.3"/>' % (d, c) for d in bars[sign]]
        return elements
    return draw


def button(w, h, glyph, toggle, lit='fill', accent='blue', extra=()):
    groups = []
    for gid, (bg, outline, colour) in looks(toggle, lit, accent).items():
        groups.append((gid, frame(w, h, bg, outline) + (glyph(w, h, colour) if glyph else [])))
    return document(w, h, groups + list(extra))


def bare(w, h, glyph):
    """Only the glyph, in the colours of the looks: for marks drawn over another control."""
    return document(w, h, [(gid, [clear(w, h)] + glyph(w, h, colour))
                           for gid, (_, _, colour) in looks(True, 'glow').items()])


def check_box(w, h, accent):
    """A small box at the left end; the button's label, shifted right by its text offset, takes the rest."""
    x, y = 1, (h - 9) // 2
    groups = []
    for gid, (bg, outline, colour) in looks(True, 'glow', accent).items():
        box = [clear(w, h),
               '<rect x="%g" y="%g" width="9" height="9" fill="%s"/>' % (x, y, outline),
               '<rect x="%g" y="%g" width="7" height="7" fill="%s"/>' % (x + 1, y + 1, bg)]
        if gid.startswith('selected'):
            box.append('<rect x="%g" y="%g" width="5" height="5" fill="%s"/>' % (x + 2, y + 2, colour))
        groups.append((gid, box))
    return document(w, h, groups)


def sync_button(w, h, label, size):
    """Sync lights when on and blinks in two phases while the deck drifts."""
    glyph = text(label, size)
    base = ACCENTS['blue'][0]
    blink = [('selected1', frame(w, h, BG, base) + glyph(w, h, base)),
             ('selected2', frame(w, h, BG, OUTLINE) + glyph(w, h, '#5a5a5a'))]
    return button(w, h, glyph, True, extra=blink)


def popup_look(w, h, glyph):
    """Looks of a drop-down's face: normal, hover and the open (selected) look."""
    states = {'normal': (BG, OUTLINE, GREY), 'hover': (BG_HOVER, OUTLINE_HOVER, '#ffffff'),
              'selected': (BG_PRESSED, '#60b1d6', '#60b1d6')}
    return document(w, h, [(gid, frame(w, h, bg, line) + glyph(w, h, c)) for gid, (bg, line, c) in states.items()])


def help_icon(notify):
    """Drawn by a framed SVG button, which paints the background itself."""
    w = h = 24

    def glyph(c):
        elements = [clear(w, h),
                    '<circle cx="12" cy="12" r="8" fill="none" stroke="%s" stroke-width="1.5"/>' % c,
                    '<path d="M9.3 9.6 a2.8 2.8 0 1 1 3.9 2.6 c-0.8 0.4 -1.2 0.9 -1.2 1.8" fill="none" '
                    'stroke="%s" stroke-width="1.6" stroke-linecap="round"/>' % c,
                    '<circle cx="12" cy="16.6" r="1" fill="%s"/>' % c]
        if notify:
            elements.append('<circle cx="19" cy="5" r="3.5" fill="#e0443e"/>')
        return elements
    return document(w, h, [('normal', glyph(GREY)), ('hover', glyph('#ffffff')), ('pressed', glyph('#60b1d6'))])


def track(w, h, horizontal, lit, marks=(), centre=False):
    """A slider's groove; the lit look fills it with the accent."""
    def groove(colour, lines):
        box = (2, h / 2 - 2, w - 4, 4) if horizontal else (w / 2 - 2, 2, 4, h - 4)
        g = '<rect x="%g" y="%g" width="%g" height="%g" rx="2" fill="%s" stroke="%s"/>' % (box + (colour, lines))
        elements = [clear(w, h), g]
        for m in marks:
            if horizontal:
                x = 2 + (w - 4) * m
                elements.append('<path d="M%g 1 V%g M%g %g V%g" stroke="%s"/>'
                                % (x, h / 2 - 4, x, h / 2 + 4, h - 1, OUTLINE))
            else:
                y = 2 + (h - 4) * m
                elements.append('<path d="M2 %g H%g M%g %g H%g" stroke="%s"/>'
                                % (y, w / 2 - 5, w / 2 + 5, y, w - 2, OUTLINE))
        if centre:
            if horizontal:
                elements.append('<path d="M%g 4 V%g" stroke="%s" stroke-width="1.5"/>' % (w / 2, h - 4, OUTLINE_HOVER))
            else:
                elements.append('<path d="M1 %g H%g" stroke="%s" stroke-width="1.5"/>' % (h / 2, w - 1, OUTLINE_HOVER))
        return elements
    groups = [('normal', groove('#0a0a0a', '#333333'))]
    if lit:
        groups.append(('selected', groove('#60b1d6', '#60b1d6')))
    return document(w, h, groups)


def thumb(w, h, horizontal):
    """A fader cap with a line across its middle."""
    def cap(body, edge, line, opacity=1.0):
        if horizontal:
            mark = 'M%g 3 V%g' % (w / 2, h - 3)
        else:
            mark = 'M3 %g H%g' % (h / 2, w - 3)
        return ['<rect x="0" y="0" width="%g" height="%g" rx="2" fill="%s" opacity="%g"/>' % (w, h, body, opacity),
                '<rect x="0.5" y="0.5" width="%g" height="%g" rx="1.5" fill="none" stroke="%s" opacity="%g"/>'
                % (w - 1, h - 1, edge, opacity),
                '<path d="%s" stroke="%s" stroke-width="1.5" opacity="%g"/>' % (mark, line, opacity)]
    return document(w, h, [('normal', cap('#3a3a3a', '#5c5c5c', '#e6e6e6')),
                           ('hover', cap('#474747', '#7a7a7a', '#ffffff')),
                           ('pressed', cap('#2f2f2f', '#60b1d6', '#60b1d6')),
                           ('shadow', cap('#60b1d6', '#60b1d6', '#ffffff', 0.45))])


def push(w, h, glyph):
    return button(w, h, glyph, False)


def toggle(w, h, glyph, lit='fill', accent='blue'):
    return button(w, h, glyph, True, lit, accent)


def buttons():
    pins = ((7, 10), (15, 10), (8.2, 6.8), (13.8, 6.8), (11, 5.6))
    dots = ' '.join('M%g %g a1 1 0 1 0 0.01 0Z' % centre for centre in pins)
    turn, turn_head = arc_arrow(15, 15, 7, 200, 250)
    tray = stroked('M5 14 V17 H16 V14', 1.2)
    art = {
        'rec/rec': toggle(18, 18, filled('M9 4.5 a4.5 4.5 0 1 0 0.01 0Z'), 'glow', 'red'),
        'title/midi': toggle(22, 20, several(stroked('M11 3.5 a6.5 6.5 0 1 0 0.01 0', 1.3), filled(dots)), 'glow'),
        'title/window_view': push(24, 24, stroked('M6 10 V6 H10 M14 6 H18 V10 M18 14 V18 H14 M10 18 H6 V14', 1.5)),
        'title/settings': push(24, 24, filled(gear)),
        'fx/deck_Msmall': toggle(32, 15, text('M', 10)),
        'mixer/cue_btn': toggle(39, 22, stroked('M13 14 V11 a6 6 0 0 1 12 0 V14 M12 13 h3 v4 h-3Z M23 13 h3 v4 h-3Z',
                                                1.4)),
        'buttons/mixer_link_right': toggle(13, 12, filled(triangle(7, 6, 6, 'right')), 'glow'),
        'buttons/mixer_link_left': toggle(13, 12, filled(triangle(6, 6, 6, 'left')), 'glow'),
        'fx/macrofx_set': toggle(13, 13, several(stroked('M2.5 6.5 H10.5', 1),
                                                 filled('M3 4 h2 v5 h-2Z M8 4 h2 v5 h-2Z')), 'glow'),
        'fx/on_toggle_btn': toggle(34, 18, text('ON', 10)),
        'deck/loop_arrow_back': push(20, 20, stroked(chevron(10, 10, 8, False))),
        'deck/loop_arrow_next': push(20, 20, stroked(chevron(10, 10, 8, True))),
        'deck/key': toggle(36, 22, text('KEY', 10)),
        'deck/top/master': toggle(65, 18, text('MASTER', 10)),
        'deck/top/master_small': toggle(18, 18, text('M', 10)),
        'deck/top/sync': sync_button(50, 18, 'SYNC', 10),
        'deck/top/sync_small': sync_button(18, 18, 'S', 10),
        'deck/edit/left_fast': push(30, 30, several(stroked(chevron(12, 15, 10, False)),
                                                    stroked(chevron(18, 15, 10, False)))),
        'deck/edit/left_slow': push(30, 30, stroked(chevron(15, 15, 10, False))),
        'deck/edit/right_slow': push(30, 30, stroked(chevron(15, 15, 10, True))),
        'deck/edit/right_fast': push(30, 30, several(stroked(chevron(12, 15, 10, True)),
                                                     stroked(chevron(18, 15, 10, True)))),
        'deck/edit/set_downbeat': toggle(30, 30, several(stroked('M11 7 V23', 1.6), filled('M12 7 L21 10.5 L12 14Z'))),
        'deck/edit/reanalyse': push(30, 30, several(stroked(turn, 1.6), filled(turn_head))),
        'deck/edit/undo': push(30, 30, several(stroked('M10 12 H17 a5 5 0 0 1 0 10 H12', 1.6),
                                               filled('M6 12 L11 8 V16Z'))),
        'deck/edit/shrink': push(30, 30, several(filled(triangle(9, 15, 8, 'right')),
                                                 filled(triangle(21, 15, 8, 'left')), stroked('M15 9 V21', 1.2))),
        'deck/edit/expand': push(30, 30, several(filled(triangle(8, 15, 8, 'left')),
                                                 filled(triangle(22, 15, 8, 'right')),
                                                 stroked('M13 9 V21 M17 9 V21', 1.2))),
        'deck/edit/tap': toggle(62, 30, text('TAP', 12)),
        'deck/edit/double': push(30, 30, text('x2', 12)),
        'deck/edit/half': push(30, 30, text('/2', 12)),
        'deck/loop_in': toggle(16, 22, text('IN', 8)),
        'deck/loop_out': toggle(24, 22, text('OUT', 8)),
        'deck/loop_on_off': toggle(41, 22, None),
        'deck/cue_btn': toggle(41, 22, text('CUE', 11), accent='red'),
        'deck/play': toggle(41, 22, several(filled(triangle(16, 11, 9, 'right')),
                                            filled('M23 6.5 h2.5 v9 h-2.5Z M27.5 6.5 h2.5 v9 h-2.5Z'))),
        'deck/slip': toggle(36, 22, text('SLIP', 10)),
        'deck/Q_deck': toggle(36, 22, text('Q', 12)),
        # The master output selector's test sound icons.
        'deck/playMaster': bare(14, 14, filled(triangle(7, 7, 10, 'right'))),
        'deck/stopMaster': bare(14, 14, filled('M3 3 h8 v8 h-8Z')),
        'deck/sampler/q': toggle(21, 22, text('Q', 11)),
        'deck/sampler/page': toggle(20, 20, filled('M7 7 h6 v6 h-6Z'), 'glow'),
        'deck/sampler/edit': push(21, 22, several(stroked('M7 15 L14 8 L16 10 L9 17 Z', 1.2),
                                                  filled('M6 16 L8 18 L5.5 18.5Z'))),
        'deck/sampler/save': push(21, 22, several(stroked('M10.5 5 V13', 1.4),
                                                  filled(triangle(10.5, 13, 7, 'down')), tray)),
        'deck/sampler/export': push(21, 22, several(stroked('M10.5 15 V8', 1.4),
                                                    filled('M7 9.5 L10.5 5 L14 9.5Z'), tray)),
        'deck/close_tab': push(16, 16, stroked('M5 5 L11 11 M11 5 L5 11', 1.5)),
        'deck/arrow_next': bare(7, 7, filled(triangle(3.5, 3.5, 6, 'right'))),
        'deck/arrow_back': bare(7, 7, filled(triangle(3.5, 3.5, 6, 'left'))),
        'mixer/mixer_check_box': check_box(11, 11, 'blue'),
        'mixer/mixer_check_box_green': check_box(46, 11, 'green'),
        'mixer/mixer_check_box_red': check_box(46, 11, 'red'),
        'deck/arrow_loop': popup_look(12, 9, filled(triangle(6, 4.5, 5, 'down'))),
        'title/help': help_icon(False),
        'title/help_notif': help_icon(True),
    }
    for name, sign in {'zoom_in': '+', 'zoom_reset': '=', 'zoom_out': '-'}.items():
        art['waveform/' + name] = push(22, 22, magnifier(sign))
    for deck in '1234':
        art['fx/deck_%ssmall' % deck] = toggle(15, 15, text(deck, 10))
        art['deck/top/deck' + deck] = popup_look(29, 42, several(text(deck, 18, -4),
                                                                 filled(triangle(14.5, 31, 6, 'down'))))
    return art


def sliders():
    return {
        'mixer/slider_crossfader': track(121, 28, True, False, marks=(0, 0.25, 0.75, 1), centre=True),
        'mixer/thumb_crossfader': thumb(12, 28, True),
        'mixer/slider_mixer': track(28, 200, False, True, marks=[i / 10 for i in range(11)]),
        'mixer/thumb': thumb(28, 14, False),
        'deck/pitch_slider': track(28, 101, False, False, marks=(0, 0.25, 0.75, 1), centre=True),
        'fx/bg_slider_range': track(126, 16, True, True),
        'fx/thumb_slider_range': thumb(8, 16, True),
        'deck/sampler/vol_slider': track(200, 8, True, True),
        'deck/sampler/thumb_vol': thumb(8, 8, True),
    }


# Song position bars and rings. The view draws them as bitmaps: the bar's play-head and cue flags, the ring's
# two layers and its cue marker, drawn here pixel by pixel like the settings pages' images.

SKIN = os.path.join(ROOT, 'res', 'skin')
DIALOG = os.path.join(ROOT, 'res', 'dialog')
BAR_HEIGHT = 24
# Flag colours in the order of a cue's colour index.
FLAG_COLOURS = (('blue', (59, 125, 216)), ('cyan', (46, 197, 211)), ('green', (46, 158, 79)),
                ('lime', (155, 224, 58)), ('red', (224, 68, 62)), ('fuchsia', (214, 58, 214)),
                ('white', (242, 242, 242)), ('orange', (240, 138, 36)), ('yellow', (242, 210, 46)))
RING = 160
RING_BAND = 15


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


def cue_flag(colour):
    """A pennant over the top 11 of 24 rows, where the view writes the cue number, on a stem down to the bar's
    bottom edge."""
    width, body = 14, 10

    def layers_at(px, py):
        tip = body < px <= width and abs(py - 5.5) <= (width - px) * 5.5 / (width - body)
        return [(colour, (px <= 1.5 and py <= BAR_HEIGHT) or (py <= 11 and (px <= body or tip)))]
    return width, BAR_HEIGHT, render(width, BAR_HEIGHT, layers_at)


def cue_mark():
    """The main cue: a line over the bar's height ending in a triangle on its bottom edge."""
    width = 9
    line, head = rgb('#e6e6e6'), rgb('#f08a24')

    def layers_at(px, py):
        rise = BAR_HEIGHT - py
        return [(line, abs(px - width / 2) <= 0.6),
                (head, 0 <= rise <= 6 and abs(px - width / 2) <= (6 - rise) * 0.75 + 0.3)]
    return width, BAR_HEIGHT, render(width, BAR_HEIGHT, layers_at)


def play_head():
    """A white line with a small triangle at each end."""
    width = 7

    def layers_at(px, py):
        centre = abs(px - width / 2)
        ends = min(py, BAR_HEIGHT - py)
        return [((255, 255, 255), centre <= 0.8 or (ends <= 3.5 and centre <= 3.5 - ends))]
    return width, BAR_HEIGHT, render(width, BAR_HEIGHT, layers_at)


def ring(band, edge):
    """The played or the idle look of the position ring around a jog wheel."""
    outer, centre = RING / 2, RING / 2

    def layers_at(px, py):
        r = math.hypot(px - centre, py - centre)
        return [(edge, outer - RING_BAND <= r <= outer), (band, outer - RING_BAND + 1 <= r <= outer - 1)]
    return RING, RING, render(RING, RING, layers_at)


def ring_cue():
    """The marker of a cue on the ring; the view writes the cue number over it."""
    width, height = 14, RING_BAND
    body, edge = rgb('#e0443e'), rgb('#ea6d68')

    def layers_at(px, py):
        return [(edge, 0 <= px <= width and 0 <= py <= height), (body, 1 <= px <= width - 1 and 1 <= py <= height - 1)]
    return width, height, render(width, height, layers_at)


def dialog_button(fill, edge):
    """The face of a dialog's push button; the button draws its text over it."""
    width, height = 63, 28

    def layers_at(px, py):
        return [(edge, 0 <= px <= width and 0 <= py <= height), (fill, 1 <= px <= width - 1 and 1 <= py <= height - 1)]
    return width, height, render(width, height, layers_at)


def song_positions():
    images = {
        'misc/d2_track_songpos_indicator.png': play_head(),
        'misc/cue_mark.png': cue_mark(),
        'wheel2/2d_track_wheel_position_normal.png': ring(rgb('#2a2a2a'), rgb('#474747')),
        'wheel2/2d_track_wheel_position_selected.png': ring(rgb('#60b1d6'), rgb('#8ccbe6')),
        'wheel2/2d_track_wheel_position_hotcue.png': ring_cue(),
    }
    for name, colour in FLAG_COLOURS:
        images['misc/cue_hot_%s.png' % name] = cue_flag(colour)
    return images


def warning_sign():
    """The close confirmation's icon: an amber triangle with a dark exclamation mark."""
    size = 40
    amber, mark = rgb('#f0b429'), rgb('#1c1c1c')

    def inside_triangle(px, py, inset):
        # Apex at the top centre, base along the bottom; inset pulls every edge inwards.
        top, bottom, half = 3.0 + inset * 2.2, size - 4.0 - inset, (size - 6.0) / 2.0
        if not top <= py <= bottom:
            return False
        reach = half * (py - 3.0) / (size - 7.0) - inset * 1.1
        return abs(px - size / 2.0) <= reach

    def layers_at(px, py):
        bar = segment_distance(px, py, size / 2.0, 14.0, size / 2.0, 25.0) <= 2.0
        dot = math.hypot(px - size / 2.0, py - 30.5) <= 2.1
        return [(amber, inside_triangle(px, py, 0.0)), (mark, bar or dot)]
    return size, size, render(size, size, layers_at)


def info_sign():
    """The recording's save question's icon: a blue disc with a white "i"."""
    size = 33
    blue, mark = rgb('#369cad'), rgb('#ffffff')

    def layers_at(px, py):
        disc = math.hypot(px - size / 2.0, py - size / 2.0) <= size / 2.0 - 1.0
        stem = segment_distance(px, py, size / 2.0, 14.5, size / 2.0, 24.5) <= 2.0
        dot = math.hypot(px - size / 2.0, py - 9.0) <= 2.2
        return [(blue, disc), (mark, stem or dot)]
    return size, size, render(size, size, layers_at)


def dialog_buttons():
    return {
        'warning_sign.png': warning_sign(),
        'btn_normal.png': dialog_button(rgb('#333333'), rgb('#595959')),
        'btn_hover.png': dialog_button(rgb('#404040'), rgb('#7a7a7a')),
        'btn_pressed.png': dialog_button(rgb('#1f1f1f'), rgb('#60b1d6')),
        'btn_disabled.png': dialog_button(rgb('#262626'), rgb('#3a3a3a')),
    }


def write_pngs(folder, images):
    for name, (width, height, rows) in images.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as out:
            out.write(png(width, height, rows))


# Meters, lamps and the cover placeholder of the visual views.

CUE_COLOURS = ('#2f7fe0', '#2fd0e0', '#3fbf4a', '#a8e03a', '#e0443e', '#d94ad9', '#f0f0f0', '#f08c2a', '#f0d22a')
METER_COLOURS = (('#3fae49', 0.0), ('#d8c43a', 0.7), ('#e8822f', 0.9))


def meter_colour(share, bright=False):
    """The colour of a meter's segment at a share of its length: green, then yellow and orange near the top."""
    colour = [c for c, start in METER_COLOURS if share >= start][-1]
    if not bright:
        return colour
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return '#%02x%02x%02x' % tuple(min(255, int(v + (255 - v) * 0.35)) for v in (r, g, b))


def segments(w, h, horizontal, size, gap, colour):
    """LED segments along a bar, colour(share) each; the bar starts at the left or the bottom."""
    length = w if horizontal else h
    elements = [clear(w, h)]
    at = 0
    while at < length:
        extent = min(size, length - at)
        share = at / length
        if horizontal:
            box = (at, 0, extent, h)
        else:
            box = (0, h - at - extent, w, extent)
        elements.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (box + (colour(share),)))
        at += size + gap
    return elements


def level_meter(w, h, horizontal):
    seg = 2
    return document(w, h, [('normal', segments(w, h, horizontal, seg, 1, meter_colour)),
                           ('selected', segments(w, h, horizontal, seg, 1, lambda s: meter_colour(s, True))),
                           ('pressed', segments(w, h, horizontal, seg, 1, lambda s: '#e0443e'))])


def load_bar(w, h):
    """The processor load: blue, red when full."""
    return document(w, h, [('normal', segments(w, h, True, 3, 1, lambda s: '#60b1d6')),
                           ('selected', segments(w, h, True, 3, 1, lambda s: '#e0443e'))])


def battery(w, h):
    """Four cells and the terminal at the right end; the charge uncovers them from the left."""
    def cells(colour):
        elements = [clear(w, h)]
        cell = (w - 3 - 3 * 1) / 4
        for k in range(4):
            elements.append('<rect x="%g" y="2" width="%g" height="%g" rx="1" fill="%s"/>'
                            % (k * (cell + 1), cell, h - 4, colour))
        elements.append('<rect x="%g" y="%g" width="2" height="%g" fill="%s"/>' % (w - 2, h / 2 - 2.5, 5, colour))
        return elements
    return document(w, h, [('normal', cells('#6cc04a')), ('selected', cells('#9be07a'))])


def loop_arrow(cx, cy, r, colour, width=1.2):
    """A circle with a gap and an arrow head: the loop mark."""
    turn, head = arc_arrow(cx, cy, r, 300, 290)
    return ['<path d="%s" fill="none" stroke="%s" stroke-width="%g"/>' % (turn, colour, width),
            '<path d="%s" fill="%s"/>' % (head, colour)]


def cue_tabs(w, h):
    """27 frames: a hot cue's dot, its saved loop and its playing saved loop, in each of the nine colours."""
    frames = []
    for colour in CUE_COLOURS:
        frames.append([clear(w, h), '<circle cx="%g" cy="%g" r="3" fill="%s"/>' % (w / 2, h / 2, colour)])
    for colour in CUE_COLOURS:
        frames.append([clear(w, h)] + loop_arrow(w / 2, h / 2, 3.6, colour))
    for colour in CUE_COLOURS:
        frames.append([clear(w, h), '<rect x="0.5" y="0.5" width="%g" height="%g" rx="2" fill="%s"/>'
                       % (w - 1, h - 1, colour)] + loop_arrow(w / 2, h / 2, 3.2, '#141414'))
    return document(w, h, [(str(k), f) for k, f in enumerate(frames)])


def sample_modes(w, h):
    """Six frames in sample type order: trigger, gate and toggle, each first with the loop mark."""
    trigger = '<path d="M1.5 2.5 L7.5 6 L1.5 9.5Z" fill="%s"/>' % GREY
    gate = ('<path d="M1 9.5 H2.8 V2.5 H6.5 V9.5 H8.5" fill="none" stroke="%s" stroke-width="1.2" '
            'stroke-linejoin="round"/>' % GREY)
    toggle = ('<rect x="0.6" y="3.1" width="8" height="5.8" rx="2.9" fill="none" stroke="%s" stroke-width="1.2"/>'
              '<circle cx="5.7" cy="6" r="1.7" fill="%s"/>' % (GREY, GREY))
    frames = []
    for glyph in (trigger, gate, toggle):
        frames.append([clear(w, h), glyph] + loop_arrow(11.2, 6, 2.2, '#60b1d6', 1.0))
        frames.append([clear(w, h), glyph])
    return document(w, h, [(str(k), f) for k, f in enumerate(frames)])


def cover_placeholder(w, h):
    """A record on a dark sleeve, shown while a track has no cover."""
    cx, cy = w / 2, h / 2
    elements = ['<rect x="0" y="0" width="%g" height="%g" fill="%s"/>' % (w, h, BG),
                '<circle cx="%g" cy="%g" r="%g" fill="#0a0a0a"/>' % (cx, cy, w * 0.44)]
    for share in (0.38, 0.31, 0.24):
        elements.append('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="#2e2e2e" stroke-width="0.6"/>'
                        % (cx, cy, w * share))
    elements += ['<path d="M%g %g A%g %g 0 0 1 %g %g" fill="none" stroke="#4a4a4a" stroke-width="1"/>'
                 % (cx - w * 0.31, cy - 2, w * 0.31, w * 0.31, cx - 2, cy - w * 0.31),
                 '<circle cx="%g" cy="%g" r="%g" fill="#60b1d6"/>' % (cx, cy, w * 0.14),
                 '<circle cx="%g" cy="%g" r="1" fill="%s"/>' % (cx, cy, BG)]
    return '<svg xmlns="http://www.w3.org/2000/svg" width="%g" height="%g" viewBox="0 0 %g %g">\n  %s\n</svg>\n' % (
        w, h, w, h, '\n  '.join(elements))


def visuals():
    return {
        'title/vol_slider': level_meter(69, 5, True),
        'mixer/level': level_meter(4, 200, False),
        'title/cpu_slider': load_bar(48, 6),
        'title/battery': battery(25, 13),
        'deck/tab_loop_replay': cue_tabs(12, 12),
        'deck/sampler/loop_mode': sample_modes(14, 12),
        'deck/top/cover': cover_placeholder(36, 36),
    }


# Pictures of the logo catalogue and the other images the element catalogues name. A logo view renders
# the whole document at its view-box size; its content sits in a "normal" group over the whole view box
# like every skin document.

ACCENT = ACCENTS['blue'][0]


def picture(w, h, elements):
    return document(w, h, [('normal', [clear(w, h)] + elements)])


def wordmark(x, baseline, size, colour, spacing):
    return ('<text x="%g" y="%g" font-family="Roboto" font-weight="bold" font-size="%g" letter-spacing="%g" '
            'fill="%s">QUAVEX</text>' % (x, baseline, size, spacing, colour))


def emblem(cx, cy, r):
    """The program's mark: a ring with a tail, like a Q, over three level bars."""
    bar = r * 0.22
    bars = ''.join('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                   % (cx - r * 0.5 + i * r * 0.38, cy + r * (0.35 - 0.3 * k), bar, r * (0.3 * k + 0.1), GREY)
                   for i, k in enumerate((1, 2, 1.4)))
    return ['<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-width="%g"/>'
            % (cx, cy, r * 0.85, ACCENT, r * 0.22),
            '<path d="M%g %g L%g %g" stroke="%s" stroke-width="%g" stroke-linecap="round"/>'
            % (cx + r * 0.45, cy + r * 0.45, cx + r * 0.95, cy + r * 0.95, ACCENT, r * 0.22),
            bars]


def headphones(w, h):
    return picture(w, h, [
        '<path d="M5 14 V12 a7 7 0 0 1 14 0 V14" fill="none" stroke="%s" stroke-width="1.8"/>' % GREY,
        '<rect x="3.5" y="13" width="4.5" height="7.5" rx="1.5" fill="%s"/>' % GREY,
        '<rect x="16" y="13" width="4.5" height="7.5" rx="1.5" fill="%s"/>' % GREY])


def bpm_field(w, h):
    """The ground of the deck's BPM entry, with a small keyboard to say it can be typed into."""
    keys = ''.join('<rect x="%g" y="%g" width="2" height="1.6" fill="%s"/>' % (w - 15 + 2.6 * i, h - 8 + 2.4 * row,
                                                                              OUTLINE_HOVER)
                   for row in range(2) for i in range(4))
    return picture(w, h, frame(w, h, BG_PRESSED, OUTLINE) + [keys])


def live_input(w):
    """A sound wave entering a socket: the deck plays an outside source."""
    c = w / 2
    wave = 'M%g %g' % (c - 26, c) + ''.join(' Q%g %g %g %g' % (c - 26 + 13 * i + 6.5, c + (-12 if i % 2 == 0 else 12),
                                                                c - 26 + 13 * (i + 1), c) for i in range(4))
    return picture(w, w, [
        '<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s" stroke-width="2"/>' % (c, c, c - 4, BG, OUTLINE),
        '<path d="%s" fill="none" stroke="%s" stroke-width="3" stroke-linecap="round"/>' % (wave, ACCENT),
        '<text x="%g" y="%g" %s font-size="10" text-anchor="middle" fill="%s">LIVE</text>' % (c, c + 26, FONT, GREY)])


def effect_unit(w, h, unit):
    return picture(w, h, frame(w, h, BG, OUTLINE) + [
        '<text x="%g" y="16" %s font-size="11" text-anchor="middle" fill="%s">FX</text>' % (w / 2, FONT, GREY),
        '<text x="%g" y="37" %s font-size="18" text-anchor="middle" fill="%s">%d</text>' % (w / 2, FONT, ACCENT, unit)])


def knob_face(w, h):
    """What a knob skin names; the knobs themselves paint their arcs over nothing."""
    r = min(w, h) * 0.4
    return picture(w, h, ['<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s"/>' % (w / 2, h / 2 + 3, r, BG, OUTLINE)])


def catalogue_pictures():
    return {
        'title/logo': picture(75, 15, emblem(7.5, 7.5, 6.5) + [wordmark(18, 12, 11.5, GREY, 1.2)]),
        'misc/logo_splash': picture(200, 60, emblem(30, 30, 24) + [wordmark(64, 41, 30, '#e6e6e6', 3)]),
        'mixer/headphones': headphones(24, 24),
        'deck/edit/keyboard': bpm_field(62, 30),
        'deck/external_source_icon': live_input(88),
        'fx/fx1': effect_unit(34, 44, 1),
        'fx/fx2': effect_unit(34, 44, 2),
        'deck/sampler/no_selector': popup_look(36, 20, filled(triangle(30, 10, 5, 'down'))),
        'left_pot/2d_equalizer_potentiometer_left': knob_face(28, 32),
        'eq_pot/2d_equalizer_potentiometer_center': knob_face(28, 32),
        'sliders/effects_slider': knob_face(28, 32),
    }


# The deck waveform's marks and deck numbers. The waveform stretches each mark over its whole height: the upper
# and lower halves of a mark stay as drawn, the row just above its middle repeats between them, so each mark is
# drawn with only its line in that row.

WAVEFORM_FLAGS = (('blue', '#3b7dd8'), ('cyan', '#2ec5d3'), ('green', '#2e9e4f'), ('lime', '#9be03a'),
                  ('red', '#e0443e'), ('fuchsia', '#d63ad6'), ('white', '#f2f2f2'), ('orange', '#f08a24'),
                  ('yellow', '#f2d22e'))


def vertical_mark(w, h, colour, head, line_width, opacity):
    """A line over the mark's height with a triangle of head rows pointing in from each end."""
    c = w / 2
    return picture(w, h, [
        '<rect x="%g" y="0" width="%g" height="%g" fill="%s" fill-opacity="%g"/>'
        % (c - line_width / 2, line_width, h, colour, opacity),
        '<path d="M%g 0 L%g 0 L%g %g Z" fill="%s"/>' % (c - head, c + head, c, head, colour),
        '<path d="M%g %g L%g %g L%g %g Z" fill="%s"/>' % (c - head, h, c + head, h, c, h - head, colour)])


def waveform_flag(colour):
    """A cue: a stem at the middle and, right of it over the upper half, the pennant the cue number is written on."""
    w = h = 32
    return picture(w, h, [
        '<rect x="15.25" y="0" width="1.5" height="%g" fill="%s"/>' % (h, colour),
        '<path d="M16 0 H31 V12 L27 15 H16 Z" fill="%s"/>' % colour,
        '<rect x="13" y="%g" width="6" height="1.5" fill="%s"/>' % (h - 1.5, colour)])


def deck_number(deck):
    return picture(19, 28, ['<text x="9.5" y="19.5" %s font-size="15" text-anchor="middle" fill="%s">%d</text>'
                            % (FONT, GREY, deck)])


def waveform_marks():
    art = {
        'waveform/bit_first': vertical_mark(9, 16, '#e0443e', 4, 1.5, 0.9),
        'waveform/bit_measure': vertical_mark(9, 16, '#e6e6e6', 4, 1.5, 0.6),
        'waveform/bit_other': vertical_mark(5, 16, '#9a9a9a', 2, 1, 0.35),
        'waveform/cue_arrow_orange': picture(14, 9, ['<path d="M7 0 L14 9 H0 Z" fill="#f08a24"/>']),
        'waveform/songpos_indicator': vertical_mark(12, 32, '#ffffff', 6, 2, 1),
        'waveform/songpos_indicator_red': vertical_mark(12, 32, '#e0443e', 6, 2, 1),
    }
    for name, colour in WAVEFORM_FLAGS:
        art['waveform/cue_flag_' + name] = waveform_flag(colour)
    for deck in range(1, 5):
        art['waveform/%d' % deck] = deck_number(deck)
    return art


# The arrows of the program's drop-down boxes live under /settings, beside the settings pages' images.
SETTINGS_OUT = os.path.join(ROOT, 'res', 'settings')
SETTINGS_QRC = os.path.join(ROOT, 'res', 'settings.qrc')


def popup_arrows():
    """A drop-down box draws one of these at its right end: a grey chevron down while its list is closed,
    up while it is open, in an 18 px square."""
    def arrow(down):
        tip, back = (11.5, 7.5) if down else (7.5, 11.5)
        path = 'M5.5 %g L9 %g L12.5 %g' % (back, tip, back)
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18">\n'
                '  <path d="%s" fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="round" '
                'stroke-linejoin="round"/>\n</svg>\n' % (path, GREY))
    return {'arrow_open': arrow(True), 'arrow_close': arrow(False)}


# The accounts page names each service in plain letters of our own font, in place of the services' logos.
SERVICE_NAMES = [('beatport', 'BEATPORT', 136, 33, 1), ('beatsource', 'BEATSOURCE', 136, 33, 1),
                 ('qobuz', 'QOBUZ', 121, 33, 1), ('soundcloud', 'SOUNDCLOUD', 121, 33, 1),
                 ('mixcloud', 'MIXCLOUD', 121, 33, 1), ('tidal-horizontal-white-rgb', 'TIDAL', 126, 17, 8)]


def service_name(w, h, label, scale):
    """A service's name, grey, white under the pointer; drawn at 1/scale of its view box."""
    w, h = w * scale, h * scale
    size = 14 * scale

    def look(colour):
        return [clear(w, h)] + text(label, size)(w, h, colour)
    return document(w, h, [('normal', look(GREY)), ('hover', look('#ffffff')), ('pressed', look('#4c4c4c'))])


def write_popup_arrows():
    os.makedirs(SETTINGS_OUT, exist_ok=True)
    entries = []
    # The settings pages' check boxes draw this box left of their YES / NO caption; the recording page's folder
    # field has the three-dot browse button beside it.
    dots = ' '.join('M%g 11 a1.6 1.6 0 1 0 0.01 0Z' % x for x in (6, 11, 16))
    images = dict(popup_arrows(), check_box=check_box(15, 15, 'blue'), more_sett=push(22, 22, filled(dots)))
    for name, label, w, h, scale in SERVICE_NAMES:
        images[name] = service_name(w, h, label, scale)
    for name, svg in images.items():
        with open(os.path.join(SETTINGS_OUT, name + '.svg'), 'w') as out:
            out.write(svg)
    # The list holds every image of the folder, the hand-drawn ones beside those written here.
    for f in sorted(os.listdir(SETTINGS_OUT)):
        entries.append('    <file alias="res/settings/%s">settings/%s</file>' % (f, f))
    with open(SETTINGS_QRC, 'w') as out:
        out.write('<RCC>\n  <qresource prefix="/settings">\n%s\n  </qresource>\n</RCC>\n' % '\n'.join(entries))


# The status bar's buttons under /browser: the automix and smart mix switch (a toggle), the mix settings and the
# stop-analysis buttons.

BROWSER = os.path.join(ROOT, 'res', 'browser')


def mix_switch(label):
    """An 84 x 17 switch with its label; lit it turns the blue of the program's lit buttons."""
    def look(element, frame, text, fill):
        return ('  <g id="%s">\n    <rect x="0.5" y="0.5" width="83" height="16" rx="2" fill="%s" stroke="%s"/>\n'
                '    <text x="42" y="12.2" text-anchor="middle" font-family="Roboto" font-weight="bold" font-size="10" '
                'letter-spacing="1" fill="%s">%s</text>\n  </g>\n' % (element, fill, frame, text, label))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="84" height="17" viewBox="0 0 84 17">\n'
            + look('normal', '#4c4c4c', GREY, '#141414') + look('hover', '#808080', '#ffffff', '#1f1f1f')
            + look('selected', '#60b1d6', '#ffffff', '#1e4a5e') + look('selected_hover', '#8ccbe6', '#ffffff', '#25586f')
            + '</svg>\n')


def mix_settings():
    """A 13 x 13 cog."""
    def look(element, colour):
        teeth = ''.join('<rect x="5.5" y="0.5" width="2" height="3" fill="%s" transform="rotate(%d 6.5 6.5)"/>'
                        % (colour, angle) for angle in range(0, 360, 45))
        return ('  <g id="%s">\n    <rect x="0" y="0" width="13" height="13" fill="none"/>%s\n'
                '    <circle cx="6.5" cy="6.5" r="3.6" fill="none" stroke="%s" stroke-width="1.8"/>\n  </g>\n'
                % (element, teeth, colour))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="13" height="13" viewBox="0 0 13 13">\n'
            + look('normal', GREY) + look('hover', '#ffffff') + '</svg>\n')


def stop_analysis():
    """A 17 x 17 cross in a ring."""
    def look(element, colour):
        return ('  <g id="%s">\n    <circle cx="8.5" cy="8.5" r="7.5" fill="none" stroke="%s" stroke-width="1.2"/>\n'
                '    <path d="M5.8 5.8 L11.2 11.2 M11.2 5.8 L5.8 11.2" stroke="%s" stroke-width="1.6" '
                'stroke-linecap="round"/>\n  </g>\n' % (element, colour, colour))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="17" height="17" viewBox="0 0 17 17">\n'
            + look('normal', GREY) + look('hover', '#e0443e') + '</svg>\n')


def browser_buttons():
    return {
        'smartmix': mix_switch('SMART MIX'),
        'automix': mix_switch('AUTOMIX'),
        'folder_set': mix_settings(),
        'delete_search': stop_analysis(),
    }


# The dialog images the encoding options dialog finds under its own prefix.
ENCODE_OPTIONS = ('info_icon.png',)


def write_qrc():
    entries = []
    skin = os.path.join(ROOT, 'res', 'skin')
    for folder, _, files in os.walk(skin):
        for f in files:
            rel = os.path.relpath(os.path.join(folder, f), skin).replace(os.sep, '/')
            entries.append('    <file alias="res/res_skin/%s">skin/%s</file>' % (rel, rel))
    # The faces of the program's dialog buttons.
    dialog = ['    <file alias="res/%s">dialog/%s</file>' % (f, f) for f in sorted(os.listdir(DIALOG))
              if f not in ENCODE_OPTIONS]
    encode = ['    <file alias="res/%s">dialog/%s</file>' % (f, f) for f in ENCODE_OPTIONS]
    browser = ['    <file alias="%s">browser/%s</file>' % (f, f) for f in sorted(os.listdir(BROWSER))]
    with open(QRC, 'w') as out:
        out.write('<RCC>\n  <qresource prefix="/ResSkin">\n%s\n  </qresource>\n'
                  '  <qresource prefix="/closeDialog">\n%s\n  </qresource>\n'
                  '  <qresource prefix="/encodeOptions">\n%s\n  </qresource>\n'
                  '  <qresource prefix="/browser">\n%s\n  </qresource>\n</RCC>\n'
                  % ('\n'.join(sorted(entries)), '\n'.join(dialog), '\n'.join(encode), '\n'.join(browser)))


def main():
    art = buttons()
    art.update(sliders())
    art.update(visuals())
    art.update(catalogue_pictures())
    art.update(waveform_marks())
    for name, svg in art.items():
        path = os.path.join(OUT, name + '.svg')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as out:
            out.write(svg)
    write_pngs(SKIN, song_positions())
    write_pngs(DIALOG, dialog_buttons())
    write_pngs(DIALOG, {'info_icon.png': info_sign()})
    os.makedirs(BROWSER, exist_ok=True)
    for name, svg in browser_buttons().items():
        with open(os.path.join(BROWSER, name + '.svg'), 'w') as out:
            out.write(svg)
    write_qrc()
    write_popup_arrows()
    print('%d documents written' % len(art), file=sys.stderr)


if __name__ == '__main__':
    main()
