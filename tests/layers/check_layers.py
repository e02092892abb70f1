#!/usr/bin/env python3
"""Checks that the folder libraries depend in one direction.

The order is the first table under "## Layout" in README.md, bottom layer
first: a folder may include and link only itself and the folders listed
before it. A folder inside another one that has its own row (audio/zpeffects
inside audio/) is a layer of its own. The sources of every listed folder are
scanned for '#include "folder/..."' lines; the link graph the configure step
writes (one line per target: name, folder, linked items) gives the links.

A table headed "room" under the same section lists rooms: sub-folders of a
listed folder that build into its library and count as part of its layer. A
folder with rooms keeps every source in one of them (or in a sub-folder that
is a layer of its own).

Outside the layers: res/ holds resources only and links no library of ours;
bench/ may use everything; a test program under tests/<folder>/ may link only
that folder's layer and the ones below it, and tests/support/ only the bottom
layer, since every test program links it.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TABLE_ROW = re.compile(r'^\|\s*`([^`]+?)/?`\s*\|')
LINK_TOKEN = re.compile(r'[A-Za-z0-9_.+:-]+')
RESOURCES = 'res'
FREE = ('bench', 'tests')
TEST_SUPPORT = 'tests/support'


class Layers:
    def __init__(self, order):
        self.order = order
        self.rank = {folder: index for index, folder in enumerate(order)}

    def of(self, path):
        """The layer a path (relative, '/'-separated) belongs to, or None."""
        best = None
        for folder in self.order:
            if (path == folder or path.startswith(folder + '/')) and (best is None or len(folder) > len(best)):
                best = folder
        return best

    def below(self, layer):
        return ', '.join(self.order[:self.rank[layer] + 1])


def layout_tables(readme):
    """The tables under "## Layout": (first header cell, [folders of the rows' first cells])."""
    with open(readme, encoding='utf-8') as file:
        lines = file.read().splitlines()
    if '## Layout' not in lines:
        raise ValueError(f'{readme}: no "## Layout" section')
    tables = []
    in_table = False
    for line in lines[lines.index('## Layout') + 1:]:
        if line.startswith('## '):
            break
        if not line.startswith('|'):
            in_table = False
        elif not in_table:
            in_table = True
            tables.append((line.strip('| ').split('|')[0].strip(), []))
        else:
            match = TABLE_ROW.match(line)
            if match:
                tables[-1][1].append(match.group(1))
    return tables


def read_order(readme):
    """The folders of the first table under "## Layout", in table order."""
    tables = layout_tables(readme)
    order = tables[0][1] if tables else []
    if not order:
        raise ValueError(f'{readme}: no folder table under "## Layout"')
    duplicates = sorted({folder for folder in order if order.count(folder) > 1})
    if duplicates:
        raise ValueError(f'{readme}: folders listed twice: {", ".join(duplicates)}')
    return order


def read_rooms(readme):
    """The rooms of the table headed "room" under "## Layout", in table order."""
    return [room for header, rows in layout_tables(readme) if header == 'room' for room in rows]


def check_rooms(root, layers, rooms):
    """A room must be a sub-folder of a listed folder and exist; a folder with
    rooms keeps its sources in them or in its sub-layers."""
    problems = []
    divided = {}
    for room in rooms:
        folder = os.path.dirname(room)
        if folder not in layers.rank or room in layers.rank:
            problems.append(f'README.md: the room {room}/ is not a sub-folder of a listed folder')
        elif not os.path.isdir(os.path.join(root, room)):
            problems.append(f'README.md: the room {room}/ does not exist')
        else:
            divided.setdefault(folder, []).append(room)
    for folder in sorted(divided):
        for directory, subdirectories, files in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            for name in sorted(files):
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, '/')
                if not name.endswith(SOURCE_SUFFIXES) or layers.of(path) != folder:
                    continue
                if not any(path.startswith(room + '/') for room in divided[folder]):
                    names = ', '.join(os.path.basename(room) for room in divided[folder])
                    problems.append(f'{path}: a source of {folder}/ outside its rooms ({names})')
    return problems


def check_includes(root, layers):
    problems = []
    scanned = 0
    for top in sorted({folder.split('/')[0] for folder in layers.order}):
        for directory, subdirectories, files in os.walk(os.path.join(root, top)):
            subdirectories.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, '/')
                layer = layers.of(path)
                scanned += 1
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as file:
                    for number, line in enumerate(file, 1):
                        match = INCLUDE.match(line)
                        used = layers.of(match.group(1)) if match else None
                        if used and layers.rank[used] > layers.rank[layer]:
                            problems.append(f'{path}:{number}: includes "{match.group(1)}" from {used}/, '
                                            f'above {layer}/ (it may use {layers.below(layer)})')
    return problems, scanned


def read_link_graph(path):
    """target -> (folder, [linked items]) from the configure step's file."""
    graph = {}
    with open(path, encoding='utf-8') as file:
        for number, line in enumerate(file, 1):
            line = line.rstrip('\n')
            if not line:
                continue
            fields = line.split('\t')
            if len(fields) != 3:
                raise ValueError(f'{path}:{number}: expected target, folder and links')
            target, folder, links = fields
            graph[target] = (folder, LINK_TOKEN.findall(links))
    return graph


def target_layer(folder, layers):
    """The layer a target's folder counts as: None where anything goes, or
    RESOURCES; raises KeyError for a folder outside the layout."""
    if folder == TEST_SUPPORT or folder.startswith(TEST_SUPPORT + '/'):
        return layers.order[0]
    top = folder.split('/')[0]
    if top == 'tests':
        return layers.of(folder[len('tests/'):]) if '/' in folder else None
    if top in FREE:
        return None
    if top == RESOURCES:
        return RESOURCES
    layer = layers.of(folder)
    if layer is None:
        raise KeyError(folder)
    return layer


def check_links(graph, layers):
    problems = []
    for target in sorted(graph):
        folder, links = graph[target]
        try:
            layer = target_layer(folder, layers)
        except KeyError:
            problems.append(f'target {target} ({folder}/): the folder is not in the layout table')
            continue
        if layer is None:
            continue
        for linked in links:
            if linked not in graph or linked == target:
                continue
            linked_folder = graph[linked][0]
            try:
                linked_layer = target_layer(linked_folder, layers)
            except KeyError:
                continue  # reported as a target of its own
            if linked_layer == RESOURCES:
                continue
            if layer == RESOURCES:
                problems.append(f'target {target} ({folder}/) links {linked} ({linked_folder}/): '
                                f'{RESOURCES}/ holds resources only')
            elif linked_layer is None:
                problems.append(f'target {target} ({folder}/) links {linked} ({linked_folder}/), '
                                f'which only tests and benchmarks may use')
            elif layers.rank[linked_layer] > layers.rank[layer]:
                problems.append(f'target {target} ({folder}/) links {linked} ({linked_folder}/), '
                                f'above {layer}/ (it may use {layers.below(layer)})')
    return problems


def check(root, link_graph):
    """The problems found, and a summary line."""
    readme = os.path.join(root, 'README.md')
    layers = Layers(read_order(readme))
    rooms = read_rooms(readme)
    missing = [folder for folder in layers.order if not os.path.isdir(os.path.join(root, folder))]
    problems = [f'README.md: the layout table lists {folder}/, which does not exist' for folder in missing]
    problems += check_rooms(root, layers, rooms)
    include_problems, scanned = check_includes(root, layers)
    graph = read_link_graph(link_graph)
    problems += include_problems + check_links(graph, layers)
    summary = (f'{len(layers.order)} layers ({" -> ".join(layers.order)}), {len(rooms)} rooms, '
               f'{scanned} sources, {len(graph)} targets')
    return problems, summary


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True, help='the top of the source tree')
    parser.add_argument('--link-graph', required=True, help='the link graph written by the configure step')
    arguments = parser.parse_args(argv)
    try:
        problems, summary = check(arguments.root, arguments.link_graph)
    except (OSError, ValueError) as error:
        print(f'error: {error}', file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f'against the layer order: {len(problems)}; checked {summary}')
        return 1
    print(f'checked {summary}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
