#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/window/dj_widget.h"
#include "view/skin/property_router.h"
#include "view/skin/repaint_flag.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>

class MappingData;
class QPainter;
class QSvgRenderer;

namespace dj::view {

class ButtonViewComboBox;
class SkinDefinition;
class button_view;
class textzone_view;

// One action a button can send.
struct ButtonAction
{
    UIActionEnum action = UI_NOTHING;
    int channel = 0;
    control_value value;
};

// Flags of another button (or any object) that a button mirrors in its look.
// A null pointer reads as false, and so does the whole link unless `owner`,
// the object holding the flags, is alive.
struct ButtonLink
{
    const bool *pressed = nullptr;
    const bool *selected = nullptr;
    const bool *hovered = nullptr;
    QPointer<QObject> owner;
};

// The text zone definition of the label a button definition asks for.
QString labelDefinition(const SkinDefinition &definition);

// The skin button: draws one of six looks (flat colours, PNG frames or the
// elements of an SVG document), may carry a text zone label, and turns
// presses, releases and double-clicks into actions.
class button_view : public DJWidget
{
    Q_OBJECT
public:
    enum Look { Normal, Hover, Pressed, Selected, SelectedHover, SelectedPressed, LookCount };
    enum ActionSlot { DefinitionAction, LeftPressAction, RightPressAction, DoubleClickAction, ActionCount };
    using PaintHook = std::function<void(button_view *, QPainter *)>;

    button_view(QWidget *parent, const QString &definition);
    ~button_view() override;

    void parse_definition(const QString &definition);
    void set_deck_and_value(int channel, int number, bool temporary);
    void set_selected(bool selected);
    int action() const;

    // Called with the painter at the start of painting that look.
    void set_paint_hook(Look look, PaintHook hook);
    // Paints the label in the colour given for each listed look; a look left
    // out keeps the colour of the look painted before it. Needs a label.
    void set_label_colours(std::initializer_list<std::pair<Look, QColor>> colours);
    const ButtonAction &button_action(ActionSlot slot) const;
    void set_button_action(ActionSlot slot, const ButtonAction &action);
    // Takes ownership; nullptr removes the link.
    void set_link(ButtonLink *link);
    // A link record that mirrors this button's pressed, selected and hovered flags.
    ButtonLink *mirror_link();
    // Shows the sync blink frames instead of the normal look; repaints at once.
    void set_blink(bool blinking, bool phase);

    textzone_view *label() const;
    // The embedded drop-down of a picker button, or nullptr.
    ButtonViewComboBox *picker() const;
    bool selected() const;
    bool selectable() const;
    int saved_loop() const;
    bool cue_has_loop() const;
    // The play position lies in this slice button's slice.
    bool in_slice() const;

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

signals:
    void do_action(UIActionEnum action, int channel, control_value value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    void toggled(bool enabled);

private slots:
    void currentIndexChanged(QString text, bool signalsEnabled);
    void currentIndexChanged(int index, bool signalsEnabled);

public slots:
    void resize_received(float zoom_x, float zoom_y);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void app_settings_changed(SettingsCategory_enum cat);
    void pitch_timer_timedout();
    void midi_signal_timer_timedout();
    void repaint_if_needed();
    void received_mapping_mode_changed(MappingData *mapData);

protected:
    // For owners that configure a button built without a definition.
    void set_selectable(bool selectable);
    // Takes ownership of a label the owner built; it covers the button.
    void set_label(textzone_view *label);
    // The timers and engine reports follow the actions as they now are.
    void configured();

    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the look rules read, with the link's flags folded in.
    struct LookState
    {
        bool on = false;
        bool held = false;
        bool over = false;
        bool linkPressed = false;
    };
    // Blink frames follow the six looks in the PNG and vector rules.
    enum BlinkFrame { BlinkFirst = LookCount, BlinkSecond };

    void parseLooks(const QString &image);
    void parseFlatLooks(const QString &image);
    void parseVectorLooks(const QString &image);
    void parseBitmapLooks(const QString &image);
    void buildLabel(const SkinDefinition &definition);

    // Connections every parse makes: the repeat and flash timers.
    void connectTimers();

    bool handlesButton(Qt::MouseButton button) const;
    void pressProcedure(QMouseEvent *event, bool isDouble);
    // Per-action preparation before sending; false when nothing is to be sent.
    // May run a modal menu or dialog, during which the button can be deleted.
    bool preparePress(ButtonAction &record, const QPoint &globalPos);
    void sendPress(const ButtonAction &record);
    // Release steps for the record of button; false for an indicator that takes no release.
    bool releaseRecord(Qt::MouseButton button);
    // A press that ends off the button or with the window: the release it is owed.
    void abandonPress();
    void grid_repeat();

    LookState lookState();
    int flatLook(const LookState &state) const;
    // The PNG rule, or with overBeforeHeld the vector rule: a selected
    // document look shows the pointer before the hold.
    int imageLook(const LookState &state, bool overBeforeHeld) const;
    static int unselectedLook(const LookState &state);
    void paintVector(QPainter &painter, int look);
    void paintLearnOverlay(QPainter &painter);

    // Engine feedback, stage by stage.
    void applyEveryButtonRules(AUDIOEnum property, int channel, const QVariant &value);
    void applySelectionRules(AUDIOEnum property, int channel, const QVariant &value);
    void applyCueLights(AUDIOEnum property, const QVariant &value);
    void applyCueVisibility(AUDIOEnum property, const QVariant &value);
    void applyChannelRules(AUDIOEnum property, const QVariant &value);
    void applyAnyChannelRules(AUDIOEnum property, int channel, const QVariant &value);
    void applyEffects(const AUDIOEffects &effects);
    void applySamplers(const AUDIODeckSamplersInfo &samplers);
    void showSamplerCellMode(const SamplerSlotInfo *slot, int cell, std::initializer_list<int> lit);
    QVector<PropertyInterest> propertyInterests() const;

    // Menus and dialogs a press opens; false when nothing is to be sent.
    bool chooseLoopLength(ButtonAction &record, const QPoint &at);
    bool chooseSampleFile(ButtonAction &record);
    bool chooseSamplerSlot(ButtonAction &record, const QPoint &at);
    bool chooseSnapSize(ButtonAction &record, const QPoint &at);
    bool chooseLoopMode(ButtonAction &record, const QPoint &at);

    // Pickers.
    void buildPicker(const QString &image);
    void refillEffectPicker();
    void refillFilterPicker(const AUDIODoubleEffects &filters);
    void followDeckMode(int mode);
    void showEffectName(const QString &name);
    void choosePickerDeckMode(const QString &text, bool signalsEnabled);
    void refuseDeckMode(const char *text);
    void sendPicked(UIActionEnum action, const control_value &value, bool signalsEnabled);
    // "a/b" as a divided by b, else the text as a number; blanks are ignored.
    static double quotientOf(const QString &text);

    std::array<PaintHook, LookCount> m_paint_hooks;
    textzone_view *m_label = nullptr;
    bool m_flat = false;
    int m_saved_loop = -1;
    bool m_cue_has_loop = false;
    bool m_learnable = false;
    bool m_mapped = false;
    std::array<QColor, LookCount> m_colors;
    std::array<QImage, LookCount> m_images;
    std::shared_ptr<QSvgRenderer> m_svg;
    std::array<QString, LookCount> m_element_ids;
    std::array<QRectF, LookCount> m_element_bounds;
    std::array<QImage, 2> m_blink_images;
    bool m_blinking = false;
    bool m_blink_phase = false;
    std::unique_ptr<ButtonLink> m_link;
    bool m_pressed = false;
    std::array<bool, 4> m_deck_playing{};
    std::array<ButtonAction, ActionCount> m_actions;
    Qt::MouseButton m_pressed_button = Qt::NoButton;
    AudioMediaInfo m_track;
    QTimer m_pitch_timer;
    QTimer m_signal_timer;
    QTimer m_grid_timer;
    QVector<AUDIOEffectInfo> m_effect_list;
    QVector<int> m_effect_slots;
    int m_effect_slot = 0;
    AUDIODeckSamplersInfo m_samplers;
    int m_deck_mode = 0;
    double m_snap_size = 0.0;
    double m_sampler_quantize_size = 1.0;
    std::array<AUDIOLoop, 4> m_slicer_regions{};
    std::array<int, 4> m_slice_first{};
    std::array<int, 4> m_slice_last{};
    bool m_in_slice = false;
    bool m_input_open = false;
    control_value m_picker_value;
    ButtonViewComboBox *m_picker = nullptr;
    int m_effect_index = 0;
    int m_deck_mode_choice = 0;
    bool m_auto_loop = true;
    bool m_selectable = false;
    bool m_selected = false;
    RepaintFlag m_dirty;
    bool m_hovered = false;
    bool m_picker_refilling = false;

    PropertyFeed m_feed;
};

} // namespace dj::view
