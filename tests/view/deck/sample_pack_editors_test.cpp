// The sample-pack editor and its sample editor: the lists they open with,
// the tempo field's trimming, what a cell edit returns, the swap of two
// cells by dragging and the engine actions an apply sends, and the new empty
// pack.

#include "common/app_folders.h"
#include "dbase/sample_pack_file.h"
#include "tests/support/temp_home.h"
#include "view/deck/sample_info_dialog.h"
#include "view/deck/sample_pack_info_dialog.h"
#include "view/popups/super_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

using dj::dbase::SampleInfoDialog;
using dj::dbase::SamplePackCell;
using dj::dbase::SamplePackInfoDialog;

// The info holds cell index 2, the play mode and the colour name, in that order. The index has no
// field in the tests' edits, so it must come back unchanged.
SamplePackCell cellOf(const QString &color, int mode = 1)
{
    SamplePackCell cell;
    cell.file = QStringLiteral("/samples/kick.wav");
    cell.title = QStringLiteral("Kick");
    cell.bpmText = QStringLiteral("124");
    cell.lengthText = QStringLiteral("0:02");
    cell.info = {2, mode, color};
    return cell;
}

// One emission of send_ui_action, copied so that it can be read after the signal has returned.
struct Sent
{
    dj::UIActionEnum action;
    int channel;
    dj::control_value value;
};

// A pack of deck 2 with samples in (0, 1) and (2, 3).
dj::AUDIOPackInfo packOf(float quantization, int on)
{
    dj::AUDIOPackInfo pack;
    pack.mode = 0;
    pack.media.title = QStringLiteral("Pack");
    // The value counts only while quantizationOn is set: 2.0 with 0 opens the list on OFF.
    pack.quantization = quantization;
    pack.quantizationOn = on;
    pack.defaultSampleType = 3;
    // The outer index is the sampler and the inner one its cell, four by four. The cells not
    // filled below stay empty, such as (1, 1), which the click test uses.
    pack.samples = QVector<QVector<dj::PackSample>>(4, QVector<dj::PackSample>(4));
    pack.samples[0][1].title = QStringLiteral("Snare");
    pack.samples[0][1].file = QStringLiteral("/s/snare.wav");
    pack.samples[0][1].color = QStringLiteral("red");
    pack.samples[2][3].title = QStringLiteral("Hat");
    pack.samples[2][3].file = QStringLiteral("/s/hat.wav");
    pack.samples[2][3].color = QStringLiteral("blue");
    return pack;
}

// Names and values are parallel lists, the same for all four samplers. Their numbers differ on
// purpose from the positions: blue stands at position 2 but has value 1, so a mix-up of the two
// shows in the expected cell indexes.
QVector<dj::SamplerSlotInfo> samplersOf()
{
    QVector<dj::SamplerSlotInfo> samplers(4);
    for (dj::SamplerSlotInfo &slot : samplers) {
        slot.cellNames = QStringList{QStringLiteral("red"), QStringLiteral("none"), QStringLiteral("blue"),
                                     QStringLiteral("x")};
        slot.cellValues = {0, 4, 1, 5};
    }
    return samplers;
}

} // namespace

TEST(SampleInfoDialog, AColourOfNoNameShowsFirstAndStays)
{
    SampleInfoDialog dialog(cellOf(QStringLiteral("purple")), nullptr);
    auto *colors = dialog.findChild<QComboBox *>(QStringLiteral("colorComboBox"));
    // The nine named colours and the unknown one put in front of them.
    ASSERT_EQ(colors->count(), 10);
    EXPECT_EQ(colors->currentIndex(), 0);
    EXPECT_EQ(colors->currentData().toString(), QStringLiteral("purple"));
    // Applying without touching the list must keep the unknown name and not turn it into the first
    // named colour.
    dialog.apply_info();
    EXPECT_EQ(dialog.cell().info.name, QStringLiteral("purple"));

    SampleInfoDialog named(cellOf(QStringLiteral("lime")), nullptr);
    colors = named.findChild<QComboBox *>(QStringLiteral("colorComboBox"));
    EXPECT_EQ(colors->count(), 9);
    EXPECT_EQ(colors->currentData().toString(), QStringLiteral("lime"));
}

TEST(SampleInfoDialog, TheTempoFieldKeepsOnlyTempos)
{
    // Trimming and applying are separate checks. 301 loses its last digit and shows 30, but 30 is
    // not taken as a tempo and the cell keeps its 124. 35 may stand in the field, as the start of
    // a longer number, yet isn't applied either. 300 is still accepted.
    const struct
    {
        const char *typed;
        const char *shown;   // after the slot trimmed it
        const char *applied; // the cell's tempo afterwards
    } cases[] = {{"301", "30", "124"}, {"0", "", "124"}, {"35", "35", "124"}, {"120.5", "120.5", "120.5"},
                 {"300", "300", "300"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        SampleInfoDialog dialog(cellOf(QStringLiteral("red")), nullptr);
        auto *bpm = dialog.findChild<QLineEdit *>(QStringLiteral("BPMLineEdit"));
        // Empties the field first, or the typed digits would join the tempo it opened with.
        bpm->clear();
        // Sends the keys one by one, so the trimming runs after each of them as it does for a
        // user; setText() would hand over the whole text at once.
        QTest::keyClicks(bpm, QLatin1String(c.typed));
        EXPECT_EQ(bpm->text(), QLatin1String(c.shown));
        dialog.apply_info();
        EXPECT_EQ(dialog.cell().bpmText, QLatin1String(c.applied));
    }
}

TEST(SampleInfoDialog, AcceptingReturnsTheEditedCellAndCancellingNothing)
{
    // Red is a named colour, so the list has no extra entry in front and index 7 below is orange.
    // An unknown colour would shift the entries by one.
    SampleInfoDialog dialog(cellOf(QStringLiteral("red"), 1), nullptr);
    dialog.findChild<QLineEdit *>(QStringLiteral("titleLineEdit"))->setText(QStringLiteral("Big Kick"));
    auto *modes = dialog.findChild<QComboBox *>(QStringLiteral("sampleTypeComboBox"));
    ASSERT_EQ(modes->count(), 6);
    // The entry's data is the play mode, and the list opens on the one the cell brought along.
    EXPECT_EQ(modes->currentData().toInt(), 1);
    EXPECT_TRUE(modes->itemText(4).startsWith(QLatin1String("[Toggle Loop] Play when pressed and loops.")));
    modes->setCurrentIndex(4);
    dialog.findChild<QComboBox *>(QStringLiteral("colorComboBox"))->setCurrentIndex(7);
    dialog.findChild<QPushButton *>(QStringLiteral("apply"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const SamplePackCell edited = dialog.cell();
    EXPECT_TRUE(edited.modified);
    EXPECT_EQ(edited.title, QStringLiteral("Big Kick"));
    EXPECT_EQ(edited.info.playMode, 4);
    EXPECT_EQ(edited.info.name, QStringLiteral("orange"));
    // Index and file aren't editable here and must survive the edit.
    EXPECT_EQ(edited.info.cellIndex, 2);
    EXPECT_EQ(edited.file, QStringLiteral("/samples/kick.wav"));

    // For a cancelled editor the result code is what counts; the test makes no promise about what
    // cell() holds then.
    SampleInfoDialog cancelled(cellOf(QStringLiteral("red")), nullptr);
    cancelled.findChild<QLineEdit *>(QStringLiteral("titleLineEdit"))->setText(QStringLiteral("Other"));
    cancelled.findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(SamplePackInfoDialog, TheListsOpenOnThePacksValues)
{
    // OFF stands for two cases: quantization switched off, as with 2.0 and 0, and a value the list
    // doesn't offer, as with 3.0. In both the dialog reports 0, not the pack's number.
    const struct
    {
        float quantization;
        int on;
        const char *shown;
    } cases[] = {{2.0f, 1, "2"}, {0.25f, 1, "1/ 4"}, {3.0f, 1, "OFF"}, {2.0f, 0, "OFF"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        SamplePackInfoDialog dialog(packOf(c.quantization, c.on), samplersOf(), 2, nullptr);
        // The boxes have no names to ask for here, so they are told apart by their order among the
        // dialog's children: 1 is the quantization and 2 the default sample type. Adding or
        // reordering a box changes these indexes.
        const QList<dj::view::SuperViewComboBox *> boxes = dialog.findChildren<dj::view::SuperViewComboBox *>();
        ASSERT_EQ(boxes.size(), 3);
        EXPECT_EQ(boxes.at(0)->currentText(), QStringLiteral("None"));
        EXPECT_EQ(boxes.at(0)->count(), 25);
        EXPECT_EQ(boxes.at(1)->currentText(), QLatin1String(c.shown));
        EXPECT_EQ(boxes.at(2)->currentData().toInt(), 3);
        const bool off = QLatin1String(c.shown) == QLatin1String("OFF");
        EXPECT_FLOAT_EQ(dialog.quantization(), off ? 0.0f : c.quantization);
    }
    SamplePackInfoDialog dialog(packOf(1.0f, 1), samplersOf(), 2, nullptr);
    EXPECT_EQ(dialog.cellButton(0, 1)->text(), QStringLiteral("Snare"));
    EXPECT_EQ(dialog.cellButton(2, 3)->text(), QStringLiteral("Hat"));
    // The object names count from 1 while cellButton() counts from 0, so (2, 3) is 3_4.
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("pushButtonSample3_4")), dialog.cellButton(2, 3));
    EXPECT_TRUE(dialog.cellButton(1, 1)->text().isEmpty());
}

// A swap by dragging: both places get the other's file, and an apply sends
// each its cell configuration and its load.
TEST(SamplePackInfoDialog, DraggingACellOntoAnotherSwapsThemAndApplySendsBoth)
{
    dj::test::TempHome home;
    SamplePackInfoDialog dialog(packOf(1.0f, 1), samplersOf(), 2, nullptr);
    std::vector<Sent> sent;
    // Connected before anything is applied, because the actions are recorded as they are emitted.
    QObject::connect(&dialog, &SamplePackInfoDialog::send_ui_action,
                     [&sent](dj::UIActionEnum action, int channel, const dj::control_value &value) {
                         sent.push_back({action, channel, value});
                     });
    dialog.show();
    QPushButton *source = dialog.cellButton(0, 1);
    QPushButton *target = dialog.cellButton(2, 3);
    // The press marks the cell that moves. The drop event below can't tell it, as its data is
    // empty and it has no source widget.
    QTest::mousePress(source, Qt::LeftButton);
    // The drop that the drag would make, onto the target's middle.
    QMimeData data;
    data.setData(QStringLiteral("application/quavex-move-sample"), QByteArray());
    // Qt delivers a drop just to a widget that accepted the enter event. sendEvent() skips that
    // rule, so the acceptance is checked separately.
    QDragEnterEvent enter(target->rect().center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(target->rect().center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The buttons show the swap at once, before the apply.
    EXPECT_EQ(source->text(), QStringLiteral("Hat"));
    EXPECT_EQ(target->text(), QStringLiteral("Snare"));

    dialog.apply_info();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One default type for the deck, then a configuration and a load for each of the two swapped
    // cells. Cells that didn't change send nothing.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].action, dj::UI_SAMPLER_DEFAULT_TYPE);
    EXPECT_EQ(sent[0].channel, 2);
    EXPECT_EQ(int(sent[0].value.extra.value<dj::SampleType>()), 3);
    // The channel is the deck times 1000 plus the sampler counted from 1: deck 2 and sampler 0
    // give 2001, sampler 2 gives 2003. The number is the cell counted from 1. The cell index is
    // the colour's position in cellNames plus one: blue at 2 gives 3, red at 0 gives 1. A null
    // file marks a configuration row, and -1 is not compared.
    const struct
    {
        dj::UIActionEnum action;
        int channel;
        int number;
        const char *file;
        int cellIndex;
    } expected[] = {{dj::UI_SAMPLE_CELL_CONFIG, 2001, 2, nullptr, 3},
                    {dj::UI_SAMPLE_LOAD, 2001, 2, "/s/hat.wav", -1},
                    {dj::UI_SAMPLE_CELL_CONFIG, 2003, 4, nullptr, 1},
                    {dj::UI_SAMPLE_LOAD, 2003, 4, "/s/snare.wav", -1}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Skips the default type at the front.
        const Sent &s = sent[i + 1];
        EXPECT_EQ(s.action, expected[i].action);
        EXPECT_EQ(s.channel, expected[i].channel);
        EXPECT_EQ(int(s.value.value), expected[i].number);
        EXPECT_TRUE(s.value.pressed);
        if (expected[i].file) {
            EXPECT_EQ(s.value.extra.toString(), QLatin1String(expected[i].file));
        } else {
            EXPECT_EQ(s.value.extra.value<dj::SampleCellInfo>().cellIndex, expected[i].cellIndex);
        }
    }
}

TEST(SamplePackInfoDialog, ClickingAnEmptyCellOpensNothing)
{
    SamplePackInfoDialog dialog(packOf(1.0f, 1), samplersOf(), 2, nullptr);
    dialog.show();
    QTest::mouseClick(dialog.cellButton(1, 1), Qt::LeftButton);
    // The pack dialog is still the topmost modal widget, so no editor has opened over it.
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);

    // A cell with a sample opens the sample editor on its release.
    bool opened = false;
    // Queued before the click, because the modal editor holds the click until it is closed; the
    // timer fires inside the editor's own event loop.
    QTimer::singleShot(0, [&opened] {
        if (auto *editor = qobject_cast<SampleInfoDialog *>(QApplication::activeModalWidget())) {
            opened = true;
            editor->findChild<QLineEdit *>(QStringLiteral("titleLineEdit"))->setText(QStringLiteral("Clap"));
            // Accepts and closes the editor, which lets the click below return.
            editor->apply_info();
        }
    });
    QTest::mouseClick(dialog.cellButton(0, 1), Qt::LeftButton);
    EXPECT_TRUE(opened);
    // The edited title reaches the button without an apply of the pack dialog.
    EXPECT_EQ(dialog.cellButton(0, 1)->text(), QStringLiteral("Clap"));
}

TEST(SamplePackInfoDialog, ANewPackTakesTheFirstFreeNameAndLoadsIt)
{
    dj::test::TempHome home;
    const QString samples = dj::common::getSamplesPath();
    // With the plain name and _1 taken, the next free name is _2.
    ASSERT_TRUE(QDir().mkpath(samples + QStringLiteral("/New sample pack")));
    ASSERT_TRUE(QDir().mkpath(samples + QStringLiteral("/New sample pack_1")));
    SamplePackInfoDialog dialog(packOf(1.0f, 1), samplersOf(), 3, nullptr);
    std::vector<Sent> sent;
    QObject::connect(&dialog, &SamplePackInfoDialog::send_ui_action,
                     [&sent](dj::UIActionEnum action, int channel, const dj::control_value &value) {
                         sent.push_back({action, channel, value});
                     });
    dialog.new_samplePack();
    // The dialog closes as rejected: a new pack replaces the one being edited, and the single
    // action sent is the load.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].action, dj::UI_LOAD);
    EXPECT_EQ(sent[0].channel, 3);
    EXPECT_EQ(sent[0].value.text, samples + QStringLiteral("/New sample pack_2/default.djs"));
    dj::AudioMediaInfo info;
    QString cover;
    float quant = 0;
    bool on = false;
    int type = 0;
    // Reads the written description back. The variables start at values other than the expected
    // ones, so a field missing from the file can't pass by chance.
    ASSERT_TRUE(dj::getDJSFromXML(sent[0].value.text, info, cover, quant, on, type));
    EXPECT_EQ(info.title, QStringLiteral("New sample pack_2"));
    // Quantization and default type come from the pack the dialog was opened with.
    EXPECT_FLOAT_EQ(quant, 1.0f);
    EXPECT_TRUE(on);
    EXPECT_EQ(type, 3);
}
