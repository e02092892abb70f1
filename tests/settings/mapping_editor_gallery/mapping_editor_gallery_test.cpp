// The mapping editor panel of a fake controller with a few bindings, its
// MIDI and HID message editors, the value editor and the MIDI monitor with
// messages, each shown on the X server and saved as a picture to look at.

#include "settings/controllers/controller_dialog_style.h"
#include "settings/controllers/message_edit.h"
#include "settings/controllers/midi_controller_edit.h"
#include "settings/controllers/midi_debug_widget.h"
#include "settings/controllers/value_edit.h"

#include "midi/mapping_files.h"
#include "tests/settings/controllers/controller_rig.h"
#include "tests/support/screen_shot.h"

#include <QDir>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace dj {
namespace {

// Each test builds its data in code, opens one widget on it and hands that widget to save, which
// shows it, lets it settle and writes a PNG. The panel test goes through the disk: its bindings
// are written to a mapping file first, and the panel is then opened on that path. The monitor test
// is driven by messages pushed through the rig, so the port has to be plugged in before anything
// is pushed.
const QString kPort = QStringLiteral("Gallery Controller");

// Makes a control with exactly one input, its message parsed from the pattern text. With an empty
// output pattern the control gets no output entry at all.
midi::MidiControl control(const QString &name, const QString &input, const QString &output = QString())
{
    midi::MidiControl made;
    made.name = name;
    midi::ControlInput in;
    in.midi.parse(input);
    made.inputs.append(in);
    if (!output.isEmpty()) {
        midi::ControlOutput out;
        out.midi.parse(output);
        out.name = name + QStringLiteral(" light");
        out.note = true;
        made.outputs.append(out);
    }
    return made;
}

midi::ControlMapping binding(const midi::MidiControl &control, int action, int channel)
{
    midi::ControlMapping made;
    made.control = control;
    made.action = action;
    made.channel = channel;
    return made;
}

// A failed ASSERT here returns from this helper only, so the calling test carries on after it.
void save(QWidget &widget, const char *file)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Keeps the event loop running after exposure, so that pending layout and paint events are
    // handled before the grab.
    QTest::qWait(150);
    const QString path = QStringLiteral(QUAVEX_MAPPING_PNG_DIR "/") + QLatin1String(file);
    EXPECT_TRUE(test::screenShot(widget).save(path)) << path.toStdString();
}

class MappingEditorGallery : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no ports or messages carry over, and the
    // rig outlives the widgets made in a test body.
    test::ControllerRig rig;
};

TEST_F(MappingEditorGallery, Panel)
{
    console_id id = test::consoleNamed(kPort);
    id.vendorId = 0x1A2B;
    id.productId = 0x5A;
    const QList<midi::ControlMapping> bindings = {
        binding(control(QStringLiteral("play 1"), QStringLiteral("90 0B {value}"), QStringLiteral("90 0B {value}")),
                UI_PLAY, 1),
        binding(control(QStringLiteral("cue 1"), QStringLiteral("90 0C {value}")), UI_CUE_STOP, 1),
        binding(control(QStringLiteral("volume 1"), QStringLiteral("B0 07 {value}")), UI_LEVEL, 1),
        binding(control(QStringLiteral("b0 10 40"), QStringLiteral("B0 10 {value}")), UI_PAUSE, 2)};
    // Keyed by control name, so two bindings with the same name would leave one entry; the four
    // names here differ.
    QHash<QString, midi::MidiControl> controls;
    for (const midi::ControlMapping &mapping : bindings)
        controls.insert(mapping.control.name, mapping.control);
    QDir().mkpath(midi::mappingFolders().user);
    ConsoleMapping header;
    header.file = midi::mappingFolders().user + QStringLiteral("/Gallery.djm");
    header.mapName = QStringLiteral("Gallery mapping");
    header.description = QStringLiteral("Two decks, transport and volume");
    header.version = QStringLiteral("1.0");
    ASSERT_TRUE(midi::write_mapping_file({}, {}, {}, {}, {}, {}, controls, bindings, false, id, header.file, &header));
    midi_controller_edit panel(id, header.file);
    panel.resize(640, 420);
    save(panel, "mapping-editor-panel.png");
}

TEST_F(MappingEditorGallery, MidiMessageEditor)
{
    midi::MidiControl knob = control(QStringLiteral("jog 1"), QStringLiteral("B0 21 {value}"),
                                     QStringLiteral("B0 21 {value}"));
    // first() needs a non-empty list, which control() guarantees.
    knob.inputs.first().type = midi::CT_INTERVAL;
    knob.inputs.first().incremental = true;
    knob.inputs.first().stepsPerTurn = 24;
    midi_message_edit editor(knob);
    save(editor, "mapping-midi-message-editor.png");
}

TEST_F(MappingEditorGallery, HidMessageEditor)
{
    midi::MidiControl jog;
    jog.name = QStringLiteral("jog wheel");
    midi::ControlInput input;
    input.type = midi::CT_INTERVAL;
    // The field starts 16 bits in, after two whole bytes, and is 8 bits long, hence the maximum of
    // 255.
    input.hidField.setReportId(1);
    input.hidField.setBitOffset(16);
    input.hidField.setMessageLength(8);
    input.max = 255;
    jog.inputs.append(input);
    // Opened from a cell of the panel, it shows in the panel's style.
    QWidget panel;
    // A Qt style sheet applies to child widgets too, so the editor takes it from its parent. The
    // panel is declared first so that the editor is destroyed before it.
    panel.setStyleSheet(QLatin1String(controllerDialogStyle));
    hid_message_edit editor(jog, &panel);
    save(editor, "mapping-hid-message-editor.png");
}

TEST_F(MappingEditorGallery, ValueEditor)
{
    int action = UI_LEVEL;
    int channel = 2;
    control_value value;
    value.kind = CV_SET;
    value.value = 8192;
    int conditions[4] = {1, -1, -1, -1};
    value_edit editor(action, channel, value, conditions);
    save(editor, "mapping-value-editor.png");
}

TEST_F(MappingEditorGallery, Monitor)
{
    ASSERT_TRUE(rig.plugIn({kPort}));
    midiDebugWidget monitor(test::consoleNamed(kPort));
    monitor.show();
    // The last message, i = 11, has status 0x90 + 1 = 91, then 0x0c + 11 = 17, 0x7f - 11 = 74 and
    // time 4096 + 176 = 4272, which is 10b0 in hex: the line awaited below.
    for (int i = 0; i < 12; ++i)
        rig.midi.push(kPort, test::shortMessage(0x90 + i % 2, 0x0c + i, 0x7f - i), 4096 + 16 * i);
    ASSERT_TRUE(test::waitFor([&] {
        return monitor.findChild<QTextEdit *>()->toPlainText().contains(QStringLiteral("91\t17\t74\t10b0"));
    }));
    save(monitor, "mapping-midi-monitor.png");
}

} // namespace
} // namespace dj
