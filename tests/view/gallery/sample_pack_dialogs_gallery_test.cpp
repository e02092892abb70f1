// The four sample-pack dialogs (the save asking for a name, the import's
// progress while it asks before unpacking over a folder, the pack editor and
// the sample editor), saved as pictures for a person to look at.

#include "tests/support/screen_shot.h"
#include "common/app_folders.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "view/deck/sample_info_dialog.h"
#include "view/deck/sample_pack_info_dialog.h"
#include "view/deck/sample_pack_widget.h"
#include "view/deck/sample_unpack_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTest>

namespace dj::test {
namespace {

// Shows a dialog, pictures it and rejects a picture with too few colours; three of the four
// dialogs go through here. The import cannot, because it has to be caught while its question box
// is open: a timer polls for that box, pictures the import behind it and answers No. packOf
// supplies the pack for the save dialog and the editor, differing in mode alone.
void save(QWidget &dialog, const char *name)
{
    dialog.move(40, 40);
    dialog.show();
    // A failed ASSERT leaves this function but not the calling test, which goes on to the next
    // dialog.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    const QImage shot = screenShot(dialog);
    const QString target = QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/") + QLatin1String(name);
    EXPECT_TRUE(shot.save(target)) << target.toStdString();
    // Nothing blank: the dialog shows more than its background.
    QSet<QRgb> colours;
    // Looking at one pixel in nine is enough to tell a drawn dialog from a blank one, which would
    // give a single colour.
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 4);
}

AUDIOPackInfo packOf(int mode)
{
    AUDIOPackInfo pack;
    pack.mode = mode;
    pack.media.title = QStringLiteral("Deck 1 samples");
    pack.media.artist = QStringLiteral("DJ Example");
    pack.media.bpm = 124.0f;
    pack.media.keyResults.key = 5;
    pack.quantization = 1.0f;
    pack.samples = QVector<QVector<PackSample>>(4, QVector<PackSample>(4));
    const char *titles[] = {"Kick", "Snare", "Hat", "Clap", "Bass", "Vox", "FX Rise", "Perc"};
    const char *colours[] = {"red", "blue", "green", "yellow", "orange", "fuchsia", "cyan", "lime"};
    for (int i = 0; i < 8; ++i) {
        // Titles fill columns 0 and 2 of the four rows: i = 5 (Vox) lands in row 1, column 2.
        // Columns 1 and 3 keep default samples, so empty cells are pictured too.
        PackSample &sample = pack.samples[i % 4][i / 4 * 2];
        sample.title = QLatin1String(titles[i]);
        sample.file = QStringLiteral("/samples/%1.wav").arg(i);
        sample.color = QLatin1String(colours[i]);
    }
    return pack;
}

} // namespace

TEST(SamplePackDialogsGallery, TheFourDialogs)
{
    TempHome home;
    sample_pack_widget saveDialog(packOf(1), nullptr);
    save(saveDialog, "sample_pack_save.png");

    // The import's progress, pictured while it asks before unpacking over the
    // pack's folder; No then ends it.
    ASSERT_TRUE(QDir().mkpath(common::getSamplesPath() + QStringLiteral("/Pack")));
    // The test writes no Pack.djz; its name matches the folder made above. The dialog lives on the
    // stack, so it must not delete itself on closing.
    sample_unpack_widget import(UI_LOAD, 1, control_value::text_value(home.path(QStringLiteral("Pack.djz"))), false,
                                nullptr);
    import.setAttribute(Qt::WA_DeleteOnClose, false);
    bool finished = false;
    QObject::connect(&import, &QDialog::finished, [&finished] { finished = true; });
    QImage shot;
    QTimer whileAsking;
    // Polling works even if the question box runs its own event loop, since timers keep firing
    // inside it.
    QObject::connect(&whileAsking, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped first, so that a later tick cannot handle the same box again if events run
        // during the screen shot.
        whileAsking.stop();
        import.receiveUnpackProgress(48.0f);
        shot = screenShot(import);
        // The click comes last because it closes the box and ends the import, after which there is
        // nothing left to picture.
        box->button(QMessageBox::No)->click();
    });
    // Started before show, in case the question opens from within it and holds up the lines that
    // follow.
    whileAsking.start(20);
    import.move(40, 40);
    import.show();
    ASSERT_TRUE(waitFor([&finished] { return finished; }));
    // A null picture means the import finished without the question box ever being found.
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/sample_pack_import.png")));
    // 0 is QDialog::Rejected, the result expected after No.
    EXPECT_EQ(import.result(), 0);

    QVector<SamplerSlotInfo> samplers(4);
    for (SamplerSlotInfo &slot : samplers) {
        // Names and values are parallel lists: blue, second in one, goes with 1 in the other.
        slot.cellNames = QStringList{QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("green"),
                                     QStringLiteral("yellow")};
        slot.cellValues = {0, 1, 2, 3};
    }
    dbase::SamplePackInfoDialog editor(packOf(0), samplers, 1, nullptr);
    save(editor, "sample_pack_editor.png");
    dbase::SamplePackCell cell;
    cell.file = QStringLiteral("/samples/0.wav");
    cell.title = QStringLiteral("Kick");
    cell.bpmText = QStringLiteral("124");
    cell.lengthText = QStringLiteral("0:02");
    cell.info = {0, 1, QStringLiteral("purple")};
    dbase::SampleInfoDialog sample(cell, nullptr);
    save(sample, "sample_editor.png");
}

} // namespace dj::test
