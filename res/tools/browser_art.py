#!/usr/bin/env python3
"""Writes the track browser's vector images: the row icons of the track table under res/browser/ and
res/prepare/, and the sort arrows of its header. Plain shapes of our own, no service's logo.

Run by hand from the top folder: python3 res/tools/browser_art.py
"""

GREY = '#b3b3b3'
NOTE = 'M7 3.5 V10.2 A2 2 0 1 1 6 8.5 V3 L11.5 2 V4 Z'


def svg(body, size=16):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n{body}\n</svg>\n')


def note_badge(colour, filled, mark=''):
    """A note in a circle: filled for a track kept on this computer, outlined for a streamed one."""
    circle = (f'<circle cx="8" cy="8" r="7" fill="{colour}"/>' if filled
              else f'<circle cx="8" cy="8" r="6.5" fill="none" stroke="{colour}" stroke-width="1.2"/>')
    note_colour = '#1b1b1b' if filled else colour
    return svg(f'{circle}\n<path d="{NOTE}" transform="translate(0.5 1.5)" fill="{note_colour}"/>{mark}')


def cloud(filled):
    shape = 'M4.5 12 A3 3 0 0 1 4.2 6.1 A4 4 0 0 1 11.8 6.5 A2.8 2.8 0 0 1 11.7 12 Z'
    if filled:
        return svg(f'<path d="{shape}" fill="#f08a24"/>\n'
                   '<path d="M8 6.5 V10.5 M6.3 8.8 L8 10.5 L9.7 8.8" fill="none" stroke="#1b1b1b" stroke-width="1.2"/>')
    return svg(f'<path d="{shape}" fill="none" stroke="#f08a24" stroke-width="1.2"/>')


def arrow(up, double):
    heads = [(3, 8), (9, 14)] if double else [(5, 11)]
    paths = []
    for top, bottom in heads:
        if up:
            paths.append(f'<path d="M3 {bottom} L8 {top} L13 {bottom} Z" fill="{GREY}"/>')
        else:
            paths.append(f'<path d="M3 {top} L8 {bottom} L13 {top} Z" fill="{GREY}"/>')
    return svg('\n'.join(paths))


IMAGES = {
    'res/browser/analyze.svg': svg('<circle cx="8" cy="8" r="7" fill="#3f9b52"/>\n'
                                   '<path d="M4.5 8.3 L7 10.8 L11.7 5.6" fill="none" stroke="#ffffff" '
                                   'stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>'),
    'res/browser/icon_folder.svg': svg(f'<path d="M1.5 3.5 H6 L7.5 5 H14.5 V13 H1.5 Z" fill="{GREY}"/>'),
    'res/browser/icon_iTunes_track.svg': note_badge('#d9468f', True),
    'res/browser/icon_beatport_track.svg': note_badge('#55c7a4', False),
    'res/browser/icon_beatport_local.svg': note_badge('#55c7a4', True),
    'res/browser/icon_beatsource_track.svg': note_badge('#4a90d9', False),
    'res/browser/icon_beatsource_local.svg': note_badge('#4a90d9', True),
    'res/browser/icon_qobuzz_track.svg': note_badge('#8fa3c8', False),
    'res/browser/icon_packs.svg': svg(f'<path d="M2 5 L8 2 L14 5 V11.5 L8 14.5 L2 11.5 Z" fill="none" '
                                      f'stroke="{GREY}" stroke-width="1.2"/>\n'
                                      f'<path d="M2 5 L8 8 L14 5 M8 8 V14.5" fill="none" stroke="{GREY}" '
                                      'stroke-width="1.2"/>'),
    'res/browser/icon_sampler_list.svg': svg('\n'.join(f'<rect x="{x}" y="{y}" width="5.5" height="5.5" rx="1" '
                                                       f'fill="{GREY}"/>' for x in (2, 8.5) for y in (2, 8.5))),
    'res/browser/icon_soundcloud_track.svg': cloud(False),
    'res/browser/icon_soundcloud_local.svg': cloud(True),
    # Drawn at about 16 pixels by a scale of 0.09 in the table.
    'res/browser/icon-white-rgb.svg': svg('<rect x="4" y="4" width="170" height="170" rx="24" fill="#ffffff"/>\n'
                                          '<rect x="34" y="40" width="28" height="98" rx="6" fill="#e0433a"/>\n'
                                          '<rect x="75" y="40" width="28" height="98" rx="6" fill="#3fae54"/>\n'
                                          '<rect x="116" y="40" width="28" height="98" rx="6" fill="#3b73d6"/>',
                                          178),
    'res/prepare/icon_newSong.svg': svg('<path d="M8 1 L9.8 5.6 L14.7 5.8 L10.9 8.9 L12.2 13.7 L8 11 L3.8 13.7 '
                                        'L5.1 8.9 L1.3 5.8 L6.2 5.6 Z" fill="#f2c230"/>'),
    'res/prepare/icon_youTube.svg': svg(f'<rect x="1.5" y="3.5" width="13" height="9" rx="1.5" fill="none" '
                                        f'stroke="{GREY}" stroke-width="1.2"/>\n'
                                        f'<path d="M6.5 5.8 V10.2 L10.3 8 Z" fill="{GREY}"/>'),
    'res/prepare/downloading.svg': svg('<path d="M8 2 V9.5 M5 6.8 L8 9.8 L11 6.8" fill="none" stroke="#4a90d9" '
                                       'stroke-width="1.5"/>\n'
                                       f'<path d="M2.5 10.5 V13.5 H13.5 V10.5" fill="none" stroke="{GREY}" '
                                       'stroke-width="1.3"/>'),
    'res/prepare/downloaded.svg': svg('<path d="M4.5 6.3 L7 8.8 L11.5 3.8" fill="none" stroke="#3f9b52" '
                                      'stroke-width="1.6"/>\n'
                                      f'<path d="M2.5 10.5 V13.5 H13.5 V10.5" fill="none" stroke="{GREY}" '
                                      'stroke-width="1.3"/>'),
    'res/browser/arrow_browser_up.svg': arrow(True, False),
    'res/browser/arrow_browser_down.svg': arrow(False, False),
    'res/browser/double_arrow_up.svg': arrow(True, True),
    'res/browser/double_arrow_down.svg': arrow(False, True),
}


def main():
    for path, text in IMAGES.items():
        with open(path, 'w', encoding='utf-8') as file:
            file.write(text)


if __name__ == '__main__':
    main()
