// Every filter's settings pane as the effects settings page gets it from a
// fresh filter of the factory, shown on screen and saved as a picture for a
// person to look at (in the build folder's panes/).

#include "audio/zpeffects/zpfilterbase.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <memory>

namespace dj::audio {
namespace {

struct Shot
{
    int id;
    const char *file;
    const char *xml; // settings loaded before the pane is built; empty: the factory's
};

const Shot kShots[] = {
    {0, "bitcrush", ""},
    {1, "chorusflanger", ""},
    {2, "delay", ""},
    {3, "dynamics", ""},
    {4, "parameq", ""},
    {4, "parameq_peak",
     "<filter eq-type=\"9\" enabled=\"1\" noise-addition=\"1\"><paramFC value=\"1000\" mappings=\"1\"/>"
     "<paramQ value=\"1\"/><paramGain value=\"12\" min=\"-12\" max=\"12\"/></filter>"},
    {4, "parameq_cut_bypassed",
     "<filter eq-type=\"9\" enabled=\"0\" noise-addition=\"0\"><paramFC value=\"1001\"/>"
     "<paramQ value=\"1\"/><paramGain value=\"-96\"/></filter>"},
    {4, "parameq_low_pass_1", "<filter eq-type=\"0\"><paramFC value=\"250\"/></filter>"},
    {5, "phaser", ""},
    {6, "resonance_low_pass", ""},
    {7, "resonance_high_pass", ""},
    {18, "dynamics_unnamed", ""},
    {8, "reverb", ""},
    {14, "looproll", ""},
    {16, "noise", ""},
    {12, "agc", ""},
    {13, "wahwah", ""},
    {13, "wahwah_bypassed_triangle",
     "<filter enabled=\"0\" lfo-type=\"2\" phase=\"2\" noise-addition=\"0\"><param1 value=\"0.4\" min=\"0.2\" "
     "max=\"0.8\" mappings=\"1\"/><param3 value=\"4\" mappings=\"2\"/><param9 value=\"0.75\"/></filter>"},
    {15, "gater", ""},
};

// Shows the pane at its preferred size (at least 560 pixels wide) and saves it.
bool savePane(QWidget *pane, const QString &path)
{
    pane->resize(pane->sizeHint().expandedTo(QSize(560, 0)));
    pane->show();
    if (!QTest::qWaitForWindowExposed(pane))
        return false;
    QTest::qWait(50);
    const QImage image = pane->grab().toImage();
    pane->hide();
    return !image.isNull() && image.save(path);
}

TEST(FilterPanesGallery, EveryPaneOfTheFactoryIsSaved)
{
    const QDir folder(QStringLiteral(QUAVEX_PANES_DIR));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    int saved = 0;
    for (const Shot &shot : kShots) {
        std::unique_ptr<ZPFilterBase> filter(ZPFilterBase::CreateFilterInstance(shot.id, 44100.0f, 2));
        ASSERT_NE(filter, nullptr) << shot.file;
        if (*shot.xml)
            test::loadXml(*filter, QString::fromLatin1(shot.xml));
        QWidget *pane = filter->CreateSettingsPane(nullptr);
        if (!pane)
            continue; // this filter has no pane yet
        const QString path = folder.filePath(QString::fromLatin1(shot.file) + QStringLiteral(".png"));
        EXPECT_TRUE(savePane(pane, path)) << path.toStdString();
        ++saved;
    }
    // The parametric EQ's panes at least.
    EXPECT_GE(saved, 4);
}

} // namespace
} // namespace dj::audio
