#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/window/dj_widget.h"
#include "view/skin/property_router.h"
#include "view/skin/repaint_flag.h"
#include "view/textzones/text_placeholders.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>

class QLineEdit;
class QPainter;

namespace dj::view {

// Where a scrolling row stands: its offset, and the scroll counter, which
// jumps ahead when the row has rested at its end.
struct ScrollPosition
{
    int offset;
    int counter;
};

// The row is overflow pixels wider than its box: it rests at its start, moves
// one pixel per counter step to its end, rests there for two steps and moves back.
ScrollPosition scrollPosition(int overflow, int counter);

// "hh:mm:ss" of an elapsed recording time (hours wrap at 24).
QString recordingClockText(qint64 ms);

// The skin view that shows text: a template of fixed words and "%"
// placeholders, with alternatives a click cycles through, scrolling of rows
// wider than the zone, an optional in-place editor, and on the alert zone the
// program's message line with its priorities.
class textzone_view : public DJWidget
{
    Q_OBJECT
public:
    // listen: take the hub's engine properties (buttons' labels get theirs from the button).
    textzone_view(QWidget *parent, const QString &definition, bool listen);
    ~textzone_view() override;

    void replace_text(const QString &from, const QString &to);
    void set_color(const QString &colorName, bool apply);
    void set_hover_color(const QString &colorName);
    void set_highlighted(bool highlighted);
    void set_text_offset(int x, int y);
    void set_letter_spacing(int percent);
    void set_edit_style_sheet(const QString &styleSheet);
    void set_editing(bool editing);
    void set_sample_cell(int deck, int cell, int sample);
    // Takes ownership; text is drawn in this colour instead of the alternative's.
    void set_override_color(QColor *colour);

    // What the zone shows: the current alternative's template, colour, font
    // and alignment (0 left, 1 right, 2 center, 3 vcenter).
    QString currentText() const;
    QColor currentColor() const;
    QFont currentFont() const;
    int currentAlignment() const;
    // The text of the last substitution, as drawn.
    QString drawnText() const;
    // False while a pitch-flash zone hides its text.
    bool isTextVisible() const;
    // The message line: its text and the priority of the message shown (4096 idle).
    QString shownText() const;
    int alertLevel() const;
    // The editor of an editable zone, made on first use; nullptr for other zones.
    QLineEdit *lineEditor();
    // The design size of the definition, when it gives one.
    QSize sizeHint() const override;

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

signals:
    void do_action(UIActionEnum action, int channel, control_value value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    void sendEditFinished(QString text);

public slots:
    void received_audio_visual_changed(AUDIOEnum property, int channel, QVariant value);
    void resize_received(float zoom_x, float zoom_y);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void received_error(DJErrorEnum error, int channel, QVariant value);
    void scroll_timer_timedout();
    void update_time_timedout();
    void alert_time_timedout();
    void blink_alert_time_timedout();
    void received_ui_action(UIActionEnum action, int channel, control_value value);
    void bpmEdited();
    void show_text_timer_timeout();
    void repaintAndIncrementRecordingTimer();
    void editTimerTimeout();
    void editFinished();
    void repaint_if_needed();
    void app_settings_changed(SettingsCategory_enum category);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Alternative
    {
        QString text;
        QFont font;
        QColor colour;
        int alignment;
        bool scroll;
        bool counterRestart;
    };

    void buildAlternatives(const QString &texts, const QFont &font, const QColor &colour, int alignment,
                           bool scroll, bool counterRestart);
    QLineEdit *editor();
    // Editable and not parked by set_editing(false): the editor covers the zone.
    bool editorShown() const;
    void startTimers();
    void scanPlaceholders();
    QVector<PropertyInterest> interests() const;
    ZoneState zoneState() const;
    // Substitutes the current alternative and applies the colour and timer it asks for.
    QString substituteCurrent();
    void applyUpdate(const PlaceholderUpdate &update);
    void applyEditorUpdate(PlaceholderUpdate::Editor editor, double value);
    void setEditorColours(const QColor &background, const QColor &text);
    void sendEditedBpm();
    bool showsBpmEditor();
    void paintRows(QPainter &painter);
    void connectScrollTimer();
    void disconnectScrollTimer();
    void markDirty();

    // The message line (textzone_message_line.cpp).
    void takeStatusProperty(AUDIOEnum code, int channel, const QVariant &value);
    void takeRecordingState(const QVariant &value);
    void takeAnalysis(const QVariant &value);
    void takeEncoding(const QVariant &value);
    void takeMessage(const UIDJError &message);
    // A report's own message: its priority and text, when important enough.
    void takeReportMessage(int level, const QString &text);
    // Takes an output error, red and blinking.
    void showOutputAlert(const UIDJError &message);
    // The level a message must reach to be shown: any level over an output
    // alert that stays, so the message is seen before the alert comes back.
    int levelToBeat() const;
    void resetAlert();
    void applyAlertBackground();
    bool showsAlert() const;

    QVector<Alternative> m_alternatives;
    int m_current = 0;
    int m_channel = 0;
    const bool m_listen;
    bool m_editable = false;
    bool m_upperCase = false;
    bool m_pitchFlash = false;
    bool m_textVisible = true;
    bool m_processorLoad = false;
    QSize m_designSize;
    QString m_normalColorName;
    QString m_hoverColorName;
    std::unique_ptr<QColor> m_overrideColor;
    bool m_highlighted = false;
    QPoint m_textOffset;
    RepaintFlag m_dirty;
    int m_scrollCounter = 0;
    bool m_scrollConnected = false;
    QLineEdit *m_editor = nullptr;
    // How the editor is made once needed.
    struct EditorSpec
    {
        QString styleSheet;
        QFont font;
        Qt::Alignment alignment;
        bool bpm = false;
    } m_editorSpec;
    bool m_editorParked = false;
    TextPlaceholders m_placeholders;
    PropertyFeed m_feed;
    QMetaObject::Connection m_positionConnection;
    QString m_libraryTotals;

    // The message line.
    QString m_shownText;
    QString m_idleText;
    int m_alertLevel = 4096;
    int m_alertCode = 9;
    int m_alertExtra = 0;
    bool m_blinkPhase = false;
    // An output error that does not expire (playing without sound), and
    // whether the line shows it rather than a message over it.
    std::optional<UIDJError> m_standingAlert;
    bool m_showsStandingAlert = false;
    QStringList m_analysingPaths;
    QElapsedTimer m_recordingClock;
    QString m_recordingTimeText;

    QTimer *m_alertTimer;
    QTimer *m_blinkTimer;
    QTimer *m_updateTimer;
    QTimer *m_editTimer = nullptr;
    QTimer m_showTextTimer;
    QTimer m_recordingTimer;
};

} // namespace dj::view
