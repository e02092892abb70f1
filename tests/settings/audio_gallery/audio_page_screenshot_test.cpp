// The audio page in the settings window at 1920 x 1080, once with a card of
// four outputs and two inputs and once with no card (the no-sound device and
// the engine's no-sound text), saved as pictures for a person to look at.

#include "settings/audio/settings_audio.h"
#include "settings/window/settings_window.h"

#include "audio/engine/bass_control.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "tests/settings/audio/audio_page_rig.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/screen_shot.h"
#include "tests/support/wait_for.h"
#include "ui_settings_audio.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace dj::audio::test {
namespace {

// The widget lies inside the visible part of the area, its whole width shown.
void expectInside(const QWidget *widget, const QWidget *area)
{
    const QRect shown = area->visibleRegion().boundingRect();
    const QRect rect(widget->mapTo(area, QPoint()), widget->size());
    EXPECT_TRUE(shown.contains(rect)) << widget->objectName().toStdString() << " " << rect.x() << "," << rect.y()
                                      << " " << rect.width() << "x" << rect.height();
}

class AudioPageGallery : public AudioPageRig
{
protected:
    void shoot(const QString &file)
    {
        QWidget host;
        host.setGeometry(0, 0, 1920, 1080);
        host.show();
        settings_window window(&host);
        page().load_settings();
        window.addPanelTab(QStringLiteral("AUDIO"), &page());
        window.show_window(true);
        window.setGeometry(0, 0, 1920, 1080);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_TRUE(dj::test::waitFor([&] { return page().isVisible(); }));
        QTest::qWait(100);

        const ::Ui::settings_audio &ui = *page().form();
        const QString device = ui._audioDeviceComboBox->currentText();
        EXPECT_GE(ui._audioDeviceComboBox->width(),
                  QFontMetrics(ui._audioDeviceComboBox->font()).horizontalAdvance(device) + 40)
            << device.toStdString();
        for (QWidget *row : page().elementRows()) {
            const bool input = row->parentWidget() == ui._inputsScrollAreaWidgetContents;
            expectInside(row, input ? ui._inputsScrollArea->viewport() : ui._outputsScrollArea->viewport());
        }
        for (QWidget *label : {static_cast<QWidget *>(ui.audioDeviceLabel), static_cast<QWidget *>(ui.label_samplerate),
                               static_cast<QWidget *>(ui._computerMixOutCheckBox)})
            expectInside(label, &page());

        const QImage shot = dj::test::screenShot(host);
        const QString path = QStringLiteral(QUAVEX_AUDIO_PNG_DIR "/") + file;
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        window.hide_window(false);
        page().setParent(nullptr); // the test owns the page
    }
};

TEST_F(AudioPageGallery, FourChannelCard)
{
    plug({cardDevices("gallery-quad", 4, 2)});
    shoot(QStringLiteral("settings-audio-4ch.png"));
    EXPECT_EQ(page().elementRows().size(), 3);
}

TEST_F(AudioPageGallery, NoCard)
{
    // The engine opens the routing on the no-sound device and says that nothing is heard.
    BassControl *engine = BassControl::instance();
    QObject::connect(engine, &BassControl::send_error, &page(), &settings_audio::received_error);
    dj::test::runInThreadOf(engine, [&] { engine->applyOutputsSettings(page().getAudioElements(false)); });
    ASSERT_TRUE(dj::test::waitFor([&] { return !page().noSoundText().isEmpty(); }));
    shoot(QStringLiteral("settings-audio-none.png"));
    EXPECT_FALSE(page().noSoundText().isEmpty());
    EXPECT_EQ(page().elementRows().size(), 1);
}

} // namespace
} // namespace dj::audio::test
