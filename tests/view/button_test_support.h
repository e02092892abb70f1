#pragma once

#include "common/app_settings.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/learn_targets.h"
#include "common/ui_actions.h"
#include "tests/support/wait_for.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace dj::test {

// Records what a button sends: its actions and the actions it teaches in learn mode.
class ActionRecorder
{
public:
    explicit ActionRecorder(view::button_view &button)
    {
        QObject::connect(&button, &view::button_view::do_action, &m_context,
                         [this](UIActionEnum action, int channel, const control_value &value) {
                             sent.push_back({action, channel, value});
                         });
        QObject::connect(&app_settings::instance(), &app_settings::control_learned, &m_context,
                         [this](UIActionEnum action, int channel, const control_value &value) {
                             learned.push_back({action, channel, value});
                         });
    }

    std::vector<SentAction> sent;
    std::vector<SentAction> learned;

private:
    QObject m_context;
};

// A button on a shown parent, wired to a hub as the main window wires it,
// with what it sends recorded. With parsedLater it is built empty and then
// given its definition, as the deck panel builds its pickers.
struct WiredButton
{
    explicit WiredButton(const QString &definition, bool parsedLater = false)
        : button(new view::button_view(&parent, parsedLater ? QString() : definition))
        , recorder(*button)
    {
        if (parsedLater)
            button->parse_definition(definition);
        button->resize(20, 20);
        button->connect_to_view(&harness.hub);
        parent.show();
    }
    void report(AUDIOEnum code, int channel, const QVariant &value)
    {
        harness.hub.received_audio_property_changed(code, channel, value);
    }

    SkinHarness harness;
    QWidget parent;
    view::button_view *button;
    ActionRecorder recorder;
};

// A mouse event as the platform delivers it, at the widget's centre.
inline void sendMouse(QWidget &widget, QEvent::Type type, Qt::MouseButton button)
{
    const QPoint at = widget.rect().center();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void click(QWidget &widget, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, button);
    sendMouse(widget, QEvent::MouseButtonRelease, button);
}

inline void sendEvent(QWidget &widget, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(&widget, &event);
}

// What the widget paints, over a transparent ground.
inline QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline QColor pixelAt(QWidget &widget, QPoint at)
{
    return rendered(widget).pixelColor(at);
}

// Changes made since the last tick repaint nothing until the next tick, which repaints once.
inline void expectOneRepaintOnTheNextTick(SkinHarness &harness, PaintCounter &paints)
{
    const int before = paints.count;
    QApplication::processEvents();
    EXPECT_EQ(paints.count, before);
    harness.tick();
    EXPECT_TRUE(waitFor([&] { return paints.count > before; }));
    QApplication::processEvents();
    EXPECT_EQ(paints.count, before + 1);
    harness.tick();
    QApplication::processEvents();
    EXPECT_EQ(paints.count, before + 1);
}

// Learn mode and the edited mapping are process-wide; every button test starts without them.
class ButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerEngineMetaTypes();
        reset();
    }
    void TearDown() override { reset(); }

    static void setLearnMode(bool on) { app_settings::instance().learnModeActive = on; }

private:
    static void reset()
    {
        setLearnMode(false);
        common::setEditedMappingActions({});
    }
};

} // namespace dj::test
