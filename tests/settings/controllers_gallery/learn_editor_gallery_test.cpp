// The learn editor inside the main window, in the browser panel's place, with
// a few learned rows and its advanced panel open, on the X server.

#include "common/app_settings.h"
#include "midi/mapping_actions.h"
#include "midi/mapping_model.h"
#include "settings/controllers/midi_mapping_widget.h"
#include "tests/support/screen_shot.h"
#include "tests/view/window/window_rig.h"
#include "view/browser/browser_view.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace dj {
namespace {

// Plays a short learn session into the main window and saves pictures of the editor it opens. The
// hub's signals do the driving: one opens the editor on a mapping, the next ones deliver MIDI
// messages and the action for a control. The helper packs a message with the status in the lowest
// byte, so 0x90, 0x3C, 0x7F become 0x7F3C90. The editor factory must be set before the mode
// signal.
qint32 shortMessage(int status, int data1, int data2)
{
    return qint32(status | (data1 << 8) | (data2 << 16));
}

TEST(LearnEditorGallery, InsideTheMainWindow)
{
    // The action table is shared by the whole process and may be filled already.
    if (mappingActions.isEmpty())
        midi::loadMappingActions();
    view::browser_view::set_mapping_editor_factory([](QWidget *parent, MappingData *mapping) {
        auto *editor = new midi_mapping_widget(parent);
        editor->setMappingData(mapping);
        return editor;
    });
    test::WindowRig rig;
    rig.show(1600, 1000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));

    // The editor works on this local object, so it has to be closed before the test returns.
    MappingData mapping;
    mapping.device.names = QStringList{QStringLiteral("Deck Controller")};
    emit app_settings::instance().mapping_mode_changed(&mapping);
    auto *editor = rig.window->findChild<midi_mapping_widget *>();
    ASSERT_NE(editor, nullptr);
    app_settings &hub = app_settings::instance();
    emit hub.midi_control_learned(mapping.device, shortMessage(0x90, 0x3C, 0x7F), 1);
    emit hub.control_learned(UI_PLAY, 1, control_value::fromString(QStringLiteral("0")));
    emit hub.midi_control_learned(mapping.device, shortMessage(0xB0, 0x07, 0x40), 2);
    // In the MIDI standard, controller 0x27 is the fine half of 0x07, 0x20 above it.
    emit hub.midi_control_learned(mapping.device, shortMessage(0xB0, 0x27, 0x10), 2);
    emit hub.midi_control_learned(mapping.device, shortMessage(0xB0, 0x10, 0x40), 3);
    // Needs at least three learned entries, so it comes after the messages.
    mapping.mappings[2].channel = 2003;
    editor->table()->selectRow(0);
    const auto save = [&](const char *name) {
        rig.settle();
        QTest::qWait(200);
        ASSERT_TRUE(editor->isVisible());
        const QString path = QStringLiteral(QUAVEX_CONTROLLERS_PNG_DIR "/%1.png").arg(QLatin1String(name));
        EXPECT_TRUE(test::screenShot(*rig.window).save(path)) << path.toStdString();
    };
    save("learn_editor");
    // The advanced panel scrolls into the panel's height.
    editor->findChild<QPushButton *>(QStringLiteral("_toggleSimpleAdvancedPushButton"))->click();
    editor->findChild<QPushButton *>(QStringLiteral("_outputCreatePushButton"))->click();
    // The scroll range follows from the layout, so it has to settle before the maximum is read.
    rig.settle();
    auto *scroller = editor->findChild<QScrollArea *>();
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    save("learn_editor_advanced");

    editor->findChild<QPushButton *>(QStringLiteral("_cancelPushButton"))->click();
    // Carries out pending deleteLater calls now; without this, a closed editor could still be
    // found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rig.window->findChild<midi_mapping_widget *>(), nullptr);
    // The factory is static, so it is cleared for whatever runs next.
    view::browser_view::set_mapping_editor_factory({});
}

} // namespace
} // namespace dj
