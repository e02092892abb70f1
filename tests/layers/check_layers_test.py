"""The layers checker on small source trees."""

import contextlib
import io
import os
import tempfile
import unittest

import check_layers

README = """# Project

## Layout

Bottom first.

| folder | what it holds |
|---|---|
| `base/` | the bottom |
| `audio/fx/` | a layer inside a folder |
| `audio/` | the middle |
| `app/` | the top |

| folder | what it holds |
|---|---|
| `res/` | resources |
| `tests/` | tests |

| room | what it holds |
|---|---|
| `audio/deck/` | a room |
| `audio/out/` | another room |

## Licence
"""


class CheckerTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.write('README.md', README)
        for folder in ('base', 'audio/fx', 'audio/deck', 'audio/out', 'app'):
            os.makedirs(self.path(folder), exist_ok=True)
        self.links = []

    def tearDown(self):
        self.root.cleanup()

    def path(self, relative):
        return os.path.join(self.root.name, relative)

    def write(self, relative, text):
        os.makedirs(os.path.dirname(self.path(relative)), exist_ok=True)
        with open(self.path(relative), 'w', encoding='utf-8') as file:
            file.write(text)

    def target(self, name, folder, *links):
        self.links.append(f'{name}\t{folder}\t{";".join(links)}\n')

    def check(self):
        self.write('link_graph.txt', ''.join(self.links))
        problems, _ = check_layers.check(self.root.name, self.path('link_graph.txt'))
        return problems

    def test_the_first_table_gives_the_order(self):
        self.assertEqual(check_layers.read_order(self.path('README.md')), ['base', 'audio/fx', 'audio', 'app'])

    def test_the_room_table_gives_the_rooms(self):
        self.assertEqual(check_layers.read_rooms(self.path('README.md')), ['audio/deck', 'audio/out'])

    def test_includes_and_links_downwards_pass(self):
        self.write('base/a.h', '#include <debug/vector>\n#include "bass.h"\n')
        self.write('audio/fx/f.cpp', '#include "audio/fx/f.h"\n#include "base/a.h"\n')
        self.write('audio/deck/m.cpp', '#include "audio/fx/f.h"\n#include "audio/out/o.h"\n')
        self.write('audio/CMakeLists.txt', 'add_subdirectory(fx)\n')
        self.write('app/main.cpp', '#include "audio/deck/m.h"\n#include "base/a.h"\n')
        self.target('lib_base', 'base', 'Qt5::Core')
        self.target('lib_fx', 'audio/fx', 'lib_base')
        self.target('lib_audio', 'audio', 'lib_fx', '$<LINK_ONLY:lib_base>')
        self.target('lib_app', 'app', 'lib_audio', '$<TARGET_OBJECTS:lib_res>')
        self.target('lib_res', 'res', 'Qt5::Core')
        self.target('test_support', 'tests/support', 'lib_base')
        self.target('tests_fx', 'tests/audio/fx', 'lib_fx', 'test_support')
        self.target('tests_deck', 'tests/audio/deck', 'lib_audio', 'test_support')
        self.target('tests_app', 'tests/app', 'lib_app', 'test_support')
        self.assertEqual(self.check(), [])

    def test_an_include_from_above_names_the_file_and_the_include(self):
        self.write('base/a.cpp', '// top\n  #  include "app/main.h"\n')
        self.write('audio/fx/f.cpp', '#include "audio/m.h"\n')
        self.assertEqual(self.check(), [
            'audio/fx/f.cpp:1: includes "audio/m.h" from audio/, above audio/fx/ (it may use base, audio/fx)',
            'base/a.cpp:2: includes "app/main.h" from app/, above base/ (it may use base)',
        ])

    def test_an_include_from_above_in_a_room_counts_against_its_folder(self):
        self.write('audio/deck/m.cpp', '#include "base/a.h"\n#include "app/main.h"\n')
        self.assertEqual(self.check(), [
            'audio/deck/m.cpp:2: includes "app/main.h" from app/, above audio/ (it may use base, audio/fx, audio)',
        ])

    def test_a_source_outside_the_rooms_of_its_folder_is_reported(self):
        self.write('audio/m.cpp', '\n')
        self.write('audio/misc/n.h', '\n')
        self.write('audio/fx/inner/f.h', '\n')
        self.write('audio/deck/inner/d.h', '\n')
        self.assertEqual(self.check(), [
            'audio/m.cpp: a source of audio/ outside its rooms (deck, out)',
            'audio/misc/n.h: a source of audio/ outside its rooms (deck, out)',
        ])

    def test_a_room_that_is_missing_or_outside_a_listed_folder_is_reported(self):
        os.rmdir(self.path('audio/out'))
        self.write('README.md', README.replace('| `audio/out/` |', '| `audio/out/` | gone |\n| `lib/x/` |'))
        self.assertEqual(self.check(), [
            'README.md: the room audio/out/ does not exist',
            'README.md: the room lib/x/ is not a sub-folder of a listed folder',
        ])

    def test_a_link_from_above_names_the_target_and_the_link(self):
        self.target('lib_base', 'base', '$<LINK_LIBRARY:WHOLE_ARCHIVE,lib_app>')
        self.target('lib_app', 'app')
        self.target('lib_res', 'res', 'lib_base')
        self.target('test_support', 'tests/support', 'lib_app')
        self.target('tests_base', 'tests/base', 'lib_base', 'lib_app')
        self.target('tool', 'elsewhere', 'lib_base')
        self.assertEqual(self.check(), [
            'target lib_base (base/) links lib_app (app/), above base/ (it may use base)',
            'target lib_res (res/) links lib_base (base/): res/ holds resources only',
            'target test_support (tests/support/) links lib_app (app/), above base/ (it may use base)',
            'target tests_base (tests/base/) links lib_app (app/), above base/ (it may use base)',
            'target tool (elsewhere/): the folder is not in the layout table',
        ])

    def test_a_listed_folder_that_does_not_exist_is_reported(self):
        os.rmdir(self.path('app'))
        self.assertEqual(self.check(), ['README.md: the layout table lists app/, which does not exist'])

    def test_the_command_fails_with_the_problems(self):
        self.write('base/a.h', '#include "app/main.h"\n')
        self.write('link_graph.txt', '')
        arguments = ['--root', self.root.name, '--link-graph', self.path('link_graph.txt')]
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            self.assertEqual(check_layers.main(arguments), 1)
            self.write('base/a.h', '\n')
            self.assertEqual(check_layers.main(arguments), 0)
        self.assertIn('base/a.h:1: includes "app/main.h"', output.getvalue())


if __name__ == '__main__':
    unittest.main()
