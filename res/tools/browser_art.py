#!/usr/bin/env python3
"""Writes the track browser's vector images: the row icons of the track table under res/browser/ and
res/prepare/, the sort arrows of its header, the panel's side, search and zoom buttons and its scroll bars. Plain shapes of our own, no service's logo.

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

# The folder tree's row icons, its open and closed arrows and its action images.
STAR = 'M8 1.5 L9.8 6 L14.5 6.2 L10.8 9.1 L12.1 13.8 L8 11.1 L3.9 13.8 L5.2 9.1 L1.5 6.2 L6.2 6 Z'
TREE_IMAGES = {
    'res/browser/icon_history.svg': svg(f'<circle cx="8" cy="8" r="6.3" fill="none" stroke="{GREY}" stroke-width="1.3"/>\n'
                                        f'<path d="M8 4.2 V8.3 L10.8 9.8" fill="none" stroke="{GREY}" stroke-width="1.3"/>'),
    'res/browser/icon_itunes.svg': note_badge('#d9468f', False),
    'res/browser/icon_playlist.svg': svg('\n'.join(f'<rect x="2" y="{y}" width="{w}" height="1.6" fill="{GREY}"/>'
                                                   for y, w in ((3, 12), (6.5, 12), (10, 7)))
                                         + f'\n<path d="M11 9 V13.5 L14.5 11.2 Z" fill="{GREY}"/>'),
    'res/browser/icon_mostplayed.svg': svg('\n'.join(f'<rect x="{x}" y="{14 - h}" width="3" height="{h}" fill="{GREY}"/>'
                                                     for x, h in ((2, 5), (6.5, 11), (11, 8)))),
    'res/browser/icon_last added.svg': svg(f'<circle cx="8" cy="8" r="6.3" fill="none" stroke="{GREY}" stroke-width="1.3"/>\n'
                                           f'<path d="M8 4.5 V11.5 M4.5 8 H11.5" stroke="{GREY}" stroke-width="1.5"/>'),
    'res/browser/icon_toprated.svg': svg(f'<path d="{STAR}" fill="{GREY}"/>'),
    'res/browser/icon_genre.svg': svg(f'<path d="M2 2 H8.5 L14.5 8 L8.5 14 L2 7.5 Z" fill="none" stroke="{GREY}" '
                                      f'stroke-width="1.3"/>\n<circle cx="5" cy="5" r="1.3" fill="{GREY}"/>'),
    'res/browser/icon_soundlib.svg': svg('\n'.join(f'<rect x="{x}" y="2" width="2.6" height="12" fill="{GREY}"/>'
                                                   for x in (2, 5.5, 9)) +
                                         f'\n<rect x="12" y="2.5" width="2.6" height="11.5" transform="rotate(-12 13 8)" fill="{GREY}"/>'),
    'res/browser/icon_recordings.svg': svg(f'<circle cx="8" cy="8" r="6.3" fill="none" stroke="{GREY}" stroke-width="1.3"/>\n'
                                           '<circle cx="8" cy="8" r="3" fill="#d94a3a"/>'),
    'res/browser/icon_artist.svg': svg(f'<circle cx="8" cy="5.2" r="3" fill="{GREY}"/>\n'
                                       f'<path d="M2.5 14.5 A5.5 5 0 0 1 13.5 14.5 Z" fill="{GREY}"/>'),
    'res/browser/icon_allsongs.svg': svg(f'<path d="{NOTE}" transform="translate(0.5 1.5)" fill="{GREY}"/>'),
    'res/browser/icon_myparty.svg': svg(f'<path d="{STAR}" fill="#f2c230"/>'),
    # The track table's rating star, 16 pixels a place.
    'res/browser/rating_star.svg': svg(f'<path d="{STAR}" fill="#60b1d6"/>'),
    'res/browser/icon_demo.svg': svg(f'<circle cx="8" cy="8" r="6.3" fill="none" stroke="{GREY}" stroke-width="1.3"/>\n'
                                     f'<path d="M6.3 5 V11 L11.2 8 Z" fill="{GREY}"/>'),
    'res/browser/icon_qobuzz.svg': svg('<circle cx="7.5" cy="7.5" r="5.5" fill="none" stroke="#8fa3c8" stroke-width="1.8"/>\n'
                                       '<path d="M10.5 10.5 L14 14" stroke="#8fa3c8" stroke-width="1.8"/>'),
    'res/browser/icon_q_search.svg': svg(f'<circle cx="7" cy="7" r="4.5" fill="none" stroke="{GREY}" stroke-width="1.5"/>\n'
                                         f'<path d="M10.3 10.3 L14 14" stroke="{GREY}" stroke-width="1.8"/>'),
    'res/browser/icon_q_purchases.svg': svg(f'<path d="M3 5.5 H13 L12 14 H4 Z" fill="{GREY}"/>\n'
                                            f'<path d="M5.5 6 V4.5 A2.5 2.5 0 0 1 10.5 4.5 V6" fill="none" stroke="{GREY}" stroke-width="1.3"/>'),
    'res/browser/icon_QUAVEXdiscovery.svg': svg(f'<circle cx="8" cy="8" r="6.3" fill="none" stroke="{GREY}" stroke-width="1.3"/>\n'
                                                '<path d="M10.8 5.2 L9 9 L5.2 10.8 L7 7 Z" fill="#60b1d6"/>'),
    'res/browser/icon_beatport.svg': note_badge('#55c7a4', True),
    'res/browser/icon_beatsource.svg': note_badge('#4a90d9', True),
    'res/browser/icon_beatport_block.svg': svg(f'<rect x="3" y="7" width="10" height="7.5" rx="1" fill="{GREY}"/>\n'
                                               f'<path d="M5 7 V5 A3 3 0 0 1 11 5 V7" fill="none" stroke="{GREY}" stroke-width="1.4"/>'),
    'res/browser/icon_smart_playlist.svg': svg('\n'.join(f'<rect x="2" y="{y}" width="{w}" height="1.6" fill="{GREY}"/>'
                                                         for y, w in ((3, 12), (6.5, 8), (10, 6)))
                                               + '\n<path d="M12 7.5 L12.8 9.7 L15 10.5 L12.8 11.3 L12 13.5 L11.2 11.3 '
                                                 'L9 10.5 L11.2 9.7 Z" fill="#f2c230"/>'),
    'res/browser/icon_soundcloud.svg': cloud(True),
    'res/browser/ic_playlists.svg': svg('\n'.join(f'<rect x="2" y="{y}" width="12" height="1.6" fill="{GREY}"/>'
                                                  for y in (3, 7, 11))),
    'res/browser/ic_tracks.svg': svg(f'<path d="{NOTE}" transform="translate(0.5 1.5)" fill="{GREY}"/>'),
    'res/browser/arrow_open.svg': svg(f'<path d="M2 4 H10 L6 9 Z" fill="{GREY}"/>', 12),
    'res/browser/arrow_closed.svg': svg(f'<path d="M4 2 V10 L9 6 Z" fill="{GREY}"/>', 12),
    # A button's picture: drawn by its state groups, grey and on hover white.
    'res/browser/create_playlist.svg': svg('\n'.join(
        f'<g id="{state}"><rect width="14" height="14" fill="none"/>'
        f'<circle cx="7" cy="7" r="5.8" fill="none" stroke="{colour}" stroke-width="1.1"/>'
        f'<path d="M7 4.2 V9.8 M4.2 7 H9.8" stroke="{colour}" stroke-width="1.3"/></g>'
        for state, colour in (('normal', GREY), ('hover', '#ffffff'))), 14),
    'res/prepare/icon_RemixRotation.svg': svg(f'<path d="M13 8 A5 5 0 1 1 11.5 4.5" fill="none" stroke="{GREY}" stroke-width="1.5"/>\n'
                                              f'<path d="M9.5 2.5 H13 V6 Z" fill="{GREY}"/>'),
}
# The TIDAL lists, drawn at 24 pixels and shown at 17.
for name, body in {
        'ic-tabbar_search_active': '<circle cx="10.5" cy="10.5" r="6" fill="none" stroke="#ffffff" stroke-width="2"/>'
                                   '<path d="M15 15 L20 20" stroke="#ffffff" stroke-width="2.4"/>',
        'ic-tabbar_home_active': '<path d="M4 12 L13.5 4 L23 12 V23 H4 Z" fill="#ffffff"/>',
        'ic-mymix': '<circle cx="12" cy="12" r="8" fill="none" stroke="#ffffff" stroke-width="2"/><circle cx="12" cy="12" r="2.5" fill="#ffffff"/>',
        'ic-playlists': ''.join(f'<rect x="4" y="{y}" width="16" height="2" fill="#ffffff"/>' for y in (6, 11, 16)),
        'ic-new': '<path d="M12 3 L14.3 9.2 L21 9.5 L15.8 13.6 L17.6 20 L12 16.3 L6.4 20 L8.2 13.6 L3 9.5 L9.7 9.2 Z" fill="#ffffff"/>',
        'ic-tidal_x': '<path d="M6 6 L18 18 M18 6 L6 18" stroke="#ffffff" stroke-width="2.4"/>',
        'ic-albums': '<rect x="4" y="4" width="16" height="16" fill="none" stroke="#ffffff" stroke-width="2"/><circle cx="12" cy="12" r="3" fill="#ffffff"/>',
        'ic-top': ''.join(f'<rect x="{x}" y="{20 - h}" width="4" height="{h}" fill="#ffffff"/>' for x, h in ((4, 8), (10, 15), (16, 11))),
        'ic-tracks': '<path d="M10 4 V16 A3 3 0 1 1 8 13.2 V4 H17 V7 H10" fill="#ffffff"/>',
        'ic-tabbar_explore_active': '<circle cx="12" cy="12" r="9" fill="none" stroke="#ffffff" stroke-width="2"/><path d="M16 8 L13.5 13.5 L8 16 L10.5 10.5 Z" fill="#ffffff"/>',
        'ic-tidal_rising': '<path d="M4 18 L10 12 L14 15 L20 7" fill="none" stroke="#ffffff" stroke-width="2.2"/>',
        'ic-tabbar_mycollection_active': '<path d="M6 4 H18 V20 L12 16 L6 20 Z" fill="#ffffff"/>',
        'ic-artists': '<circle cx="12" cy="8" r="4" fill="#ffffff"/><path d="M4 21 A8 7 0 0 1 20 21 Z" fill="#ffffff"/>',
}.items():
    TREE_IMAGES[f'res/browser/{name}.svg'] = svg(body, 24)
IMAGES.update(TREE_IMAGES)


def states(size, draw, lit='#60b1d6'):
    """A button with its normal, hover and (for side buttons) checked looks: draw(colour) gives the shapes."""
    w, h = size
    looks = [('normal', GREY), ('hover', '#ffffff'), ('selected', lit), ('selected_hover', '#8ccbe6')]
    body = ''.join(f'  <g id="{name}">\n    <rect width="{w}" height="{h}" fill="none"/>\n{draw(colour)}\n  </g>\n'
                   for name, colour in looks)
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n{body}</svg>\n'


def side_ring(colour):
    return f'    <circle cx="14" cy="14" r="12.5" fill="none" stroke="{colour}" stroke-width="1.4"/>'


def teacher(colour, mark=False):
    cap = (f'{side_ring(colour)}\n    <path d="M6 12 L14 8 L22 12 L14 16 Z" fill="{colour}"/>\n'
           f'    <path d="M9.5 14 V18 Q14 21 18.5 18 V14" fill="none" stroke="{colour}" stroke-width="1.4"/>\n'
           f'    <path d="M21 12.5 V17" stroke="{colour}" stroke-width="1.2"/>')
    return cap + ('\n    <circle cx="23" cy="5" r="4" fill="#e0443e"/>' if mark else '')


def matching(colour):
    return (f'{side_ring(colour)}\n    <path d="M10.5 8 V17.5 A2.3 2.3 0 1 1 9.2 15.5 V8 Z" fill="{colour}"/>\n'
            f'    <path d="M18.8 10 V19.5 A2.3 2.3 0 1 1 17.5 17.5 V10 Z" fill="{colour}"/>\n'
            f'    <path d="M9.2 8 L18.8 10" stroke="{colour}" stroke-width="1.6"/>')


def information(colour):
    return (f'{side_ring(colour)}\n    <circle cx="14" cy="8.8" r="1.6" fill="{colour}"/>\n'
            f'    <path d="M14 12.5 V20.5" stroke="{colour}" stroke-width="2.4" stroke-linecap="round"/>')


def pages(colour):
    return (f'{side_ring(colour)}\n    <rect x="8.5" y="8" width="11" height="12.5" rx="1" fill="none" stroke="{colour}" '
            f'stroke-width="1.4"/>\n    <path d="M11 11.5 H17 M11 14.3 H17 M11 17 H15" stroke="{colour}" stroke-width="1.2"/>')


def funnel(colour):
    return (f'    <path d="M2.5 3.5 H13.5 L9.3 8.6 V13.5 L6.7 12.2 V8.6 Z" fill="none" stroke="{colour}" '
            f'stroke-width="1.2" stroke-linejoin="round"/>\n'
            f'    <path d="M16.5 6 L19 9 L21.5 6" fill="none" stroke="{colour}" stroke-width="1.2"/>')


def zoom(colour, bigger):
    sign = 'M11.5 5.5 H17.5 M14.5 2.5 V8.5' if bigger else 'M11.5 5.5 H17.5'
    return (f'    <text x="1.5" y="16.5" font-family="Roboto" font-weight="bold" font-size="{13 if bigger else 10}" '
            f'fill="{colour}">A</text>\n    <path d="{sign}" stroke="{colour}" stroke-width="1.5"/>')


def scroll_arrow(colour, direction):
    """A 12 x 12 triangle pointing up, down, left or right."""
    shape = {'up': 'M3 8 L6 4 L9 8 Z', 'down': 'M3 4 L6 8 L9 4 Z',
             'left': 'M8 3 L4 6 L8 9 Z', 'right': 'M4 3 L8 6 L4 9 Z'}[direction]
    return svg(f'<path d="{shape}" fill="{colour}"/>', 12)


def plain(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')


PANEL_IMAGES = {
    'IconeProf': states((28, 28), teacher),
    'IconeProf_notif': states((28, 28), lambda colour: teacher(colour, True)),
    'match_song': states((28, 28), matching),
    'info_song': states((28, 28), information),
    'myquavex': states((28, 28), pages),
    'filter_search': states((25, 17), funnel),
    'cell_zoomin_library': states((19, 19), lambda colour: zoom(colour, True)),
    'cell_zoomout_library': states((19, 19), lambda colour: zoom(colour, False)),
    # The browser's scroll bars: a dark groove, a grey thumb and small arrows.
    'scroll_bgnd': plain(12, 40, '<rect width="12" height="40" fill="#111111"/>\n'
                                 '<rect x="5.5" y="0" width="1" height="40" fill="#2b2b2b"/>'),
    'scroll_thumb': plain(12, 40, '<rect x="3" y="0" width="6" height="40" rx="3" fill="#4c4c4c"/>'),
    'scroll_thumb_hover': plain(12, 40, '<rect x="3" y="0" width="6" height="40" rx="3" fill="#808080"/>'),
    'h_scroll_bgnd': plain(40, 12, '<rect width="40" height="12" fill="#111111"/>\n'
                                   '<rect x="0" y="5.5" width="40" height="1" fill="#2b2b2b"/>'),
    'h_scroll_thumb': plain(40, 12, '<rect x="0" y="3" width="40" height="6" rx="3" fill="#4c4c4c"/>'),
    'h_scroll_thumb_hover': plain(40, 12, '<rect x="0" y="3" width="40" height="6" rx="3" fill="#808080"/>'),
    'scroll_top_arrow': scroll_arrow(GREY, 'up'),
    'scroll_top_arrow_hover': scroll_arrow('#ffffff', 'up'),
    'scroll_bottom_arrow': scroll_arrow(GREY, 'down'),
    'scroll_bottom_arrow_hover': scroll_arrow('#ffffff', 'down'),
    'h_scroll_left_arrow': scroll_arrow(GREY, 'left'),
    'h_scroll_left_hover': scroll_arrow('#ffffff', 'left'),
    'h_scroll_right_arrow': scroll_arrow(GREY, 'right'),
    'h_scroll_right_arrow_hover': scroll_arrow('#ffffff', 'right'),
}
IMAGES.update({f'res/browser/{name}.svg': text for name, text in PANEL_IMAGES.items()})
# The SoundCloud subscription popup: its word mark, the Go+ tag and the check
# mark of its lines.
IMAGES.update({
    'res/browser/logo_sbs.svg': svg('<text x="120" y="28" font-family="Roboto" font-weight="bold" font-size="20" '
                                    'text-anchor="middle" fill="#ffffff">QUAVEX</text>\n'
                                    '<text x="120" y="52" font-family="Roboto" font-weight="bold" font-size="16" '
                                    'text-anchor="middle" fill="#f87d00">SOUNDCLOUD</text>', 240).replace(
        'height="240" viewBox="0 0 240 240"', 'height="60" viewBox="0 0 240 60"'),
    'res/browser/go_indicator.svg': svg('<rect x="0.5" y="0.5" width="33" height="15" rx="3" fill="none" stroke="#f87d00"/>\n'
                                        '<text x="17" y="12" font-family="Roboto" font-weight="bold" font-size="10" '
                                        'text-anchor="middle" fill="#f87d00">GO+</text>', 34).replace(
        'height="34" viewBox="0 0 34 34"', 'height="16" viewBox="0 0 34 16"'),
    'res/browser/checkmark.svg': svg('<path d="M2 7.5 L5.5 11 L12 3.5" fill="none" stroke="#f87d00" stroke-width="2" '
                                     'stroke-linecap="round" stroke-linejoin="round"/>', 14),
})


def main():
    for path, text in IMAGES.items():
        with open(path, 'w', encoding='utf-8') as file:
            file.write(text)


if __name__ == '__main__':
    main()
