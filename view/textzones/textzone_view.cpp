/*
 * Draws one text zone of a skin. A definition string becomes a list of alternative texts, one of
 * them current, and its placeholders are filled in while the zone paints. Slots fed by the engine,
 * the view and timers store new values and call markDirty; repaint_if_needed, driven by the view's
 * vsyncUpdate, turns the marks into an update(), and paintRows substitutes and draws. The presence
 * flags in m_placeholders describe the current text, so a change of text or of m_current must be
 * followed by scanPlaceholders. An editable zone also has a line editor, made on first use and
 * laid over the text.
 */
#include "view/textzones/textzone_view.h"

#include "common/app_settings.h"
#include "view/skin/engine_access.h"
#include "view/skin/skin_definition.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QtDebug>

namespace dj::view {

namespace {

const char *const kEditorStyleSheet = "QLineEdit {background-color: #171717;color: #b3b3b3;selection-color: "
                                      "white;selection-background-color: #333333;}";

// One timer for every zone's scrolling; it lives as long as the application
// and runs only while some zone scrolls.
QTimer *sharedScrollTimer()
{
    // The application owns the timer and deletes it at exit; the QPointer then turns null, so a
    // later call does not touch a dead object.
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(66);
    }
    return timer;
}

// Number of zones now connected to the shared timer. connectScrollTimer starts the timer at 1 and
// disconnectScrollTimer stops it at 0, so the two must stay balanced.
int scrollingZones = 0;

// The index is not range-checked: it must be 0 to 3, in the order of the constructor's keyword
// list (left, right, center, vcenter).
int drawingFlags(int alignment)
{
    static const int flags[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignCenter, Qt::AlignVCenter};
    return Qt::TextExpandTabs | flags[alignment];
}

// Uses the same 0 to 3 numbering as drawingFlags, but accepts other values and falls back to the
// top edge for them.
Qt::Alignment editorAlignment(int alignment)
{
    switch (alignment) {
    case 0:
        return Qt::AlignLeft | Qt::AlignTop;
    case 1:
        return Qt::AlignRight | Qt::AlignTop;
    case 2:
        return Qt::AlignCenter;
    case 3:
        return Qt::AlignVCenter | Qt::AlignTop;
    default:
        return Qt::AlignTop;
    }
}

} // namespace

// Maps a tick counter to a pixel offset that runs to the end of the row and back, one pixel per
// tick. With overflow 100 the period is 350: counters 0 to 37 rest at 0, 38 gives 1 and 137 gives
// 100. The way back ends at 313, and the rest at the left lasts until the next period's 37. The
// caller must store the returned counter for the next call.
ScrollPosition scrollPosition(int overflow, int counter)
{
    // Computed in 64 bits so that doubling a large overflow cannot exceed the range of int.
    const qint64 half = qint64(overflow) + 75;
    const qint64 period = 2 * half;
    const qint64 r = qint64(counter) % period;
    const qint64 p = (r <= half ? r : period - r) - 37;
    // The 75 counters around the turning point would hold the row still at its far end; adding 75
    // skips them. With overflow 100, counter 138 becomes 213, which already lies on the way back
    // at offset 100, so repainting without a new tick does not skip again.
    if (p > overflow)
        return {overflow, counter + 75};
    return {p < 1 ? 0 : int(p), counter};
}

textzone_view::textzone_view(QWidget *parent, const QString &definition, bool listen)
    : DJWidget(parent)
    , m_listen(listen)
    , m_idleText(tr("Ready..."))
    , m_alertTimer(new QTimer(this))
    , m_blinkTimer(new QTimer(this))
    , m_updateTimer(new QTimer(this))
{
    // The timers are connected before the definition is checked, so a zone with a rejected
    // definition still has working timers and simply no alternatives.
    startTimers();
    const SkinDefinition d(definition);
    if (!d.requireParts(12, "textzone_view")) {
        scanPlaceholders();
        return;
    }
    // A zone with this flag starts with its text hidden; applyUpdate shows it for a second after a
    // tempo report.
    m_pitchFlash = d.flag(11, false);
    m_textVisible = !m_pitchFlash;
    m_editable = d.flag(0, false);
    m_channel = d.channel(1);
    m_upperCase = d.flag(2, false);
    const QColor colour = d.color(4);
    m_normalColorName = colour.name();
    QFont font = d.font(5);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferQuality));
    const int alignment = d.keyword(8, {"left", "right", "center", "vcenter"}, 2);
    buildAlternatives(d.text(3), screenScaledFont(font), colour, alignment, d.flag(6, true), d.flag(7, true));
    if (d.isNumber(9) && d.isNumber(10))
        m_designSize = QSize(d.number(9, 0), d.number(10, 0));
    // m_processorLoad is set by buildAlternatives, so this test has to come after that call.
    if (m_processorLoad) {
        connect(engineObject(), SIGNAL(send_audio_visuals_changed(AUDIOEnum, int, QVariant)), this,
                SLOT(received_audio_visual_changed(AUDIOEnum, int, QVariant)));
    }
    // Needs the alternatives in place, and the showsAlert and hasGroup tests below need its
    // result.
    scanPlaceholders();
    if (showsAlert())
        m_shownText = m_idleText;
    if (m_editable) {
        // The editor is made when it is first needed, as the zone defines it now.
        m_editorSpec.styleSheet = QLatin1String(kEditorStyleSheet);
        // This is a copy of the font, taken before the letter spacing below is applied, so the
        // editor's font does not get that spacing.
        m_editorSpec.font = currentFont();
        m_editorSpec.alignment = editorAlignment(currentAlignment());
        for (const Alternative &alternative : qAsConst(m_alternatives))
            m_editorSpec.bpm = m_editorSpec.bpm || alternative.text.compare(QLatin1String("%Pbpm"), Qt::CaseInsensitive) == 0;
    }
    if (d.count() > 13 && d.isNumber(13))
        set_letter_spacing(d.number(13, 100));
    if (m_editable && m_placeholders.hasGroup(PlaceholderGroup::Bpm)) {
        connect(&app_settings::instance(), SIGNAL(settings_changed(SettingsCategory_enum)), this,
                SLOT(app_settings_changed(SettingsCategory_enum)));
    }
}

// Leaving the shared timer here keeps scrollingZones right; otherwise a zone destroyed while
// scrolling would leave the timer running for nobody.
textzone_view::~textzone_view()
{
    disconnectScrollTimer();
}

// Splits the text at "|" and skips empty pieces, so "%title||%bpm" gives two alternatives. All of
// them start with the same font, colour, alignment and flags, but keep their own copies, which
// later calls change separately.
void textzone_view::buildAlternatives(const QString &texts, const QFont &font, const QColor &colour, int alignment,
                                      bool scroll, bool counterRestart)
{
    // Empty pieces are kept so that the list has at least one entry, even for an empty text, and
    // last() below is valid.
    const QStringList parts = texts.split(QLatin1Char('|'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    m_processorLoad = parts.last() == QLatin1String("%cpu");
    for (const QString &text : parts) {
        if (!text.isEmpty())
            m_alternatives.append(Alternative{text, font, colour, alignment, scroll, counterRestart});
    }
    if (m_alternatives.isEmpty())
        qWarning().noquote() << "textzone_view definition has no text:" << texts;
}

// Creates the editor on the first call and returns the same one afterwards; returns null for a
// zone that is not editable. m_editorSpec is read at that first call, so values stored there
// earlier still take effect.
QLineEdit *textzone_view::editor()
{
    if (m_editor || !m_editable)
        return m_editor;
    m_editor = new QLineEdit(this);
    auto *layout = new QGridLayout(this);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor, 0, 0);
    m_editor->setStyleSheet(m_editorSpec.styleSheet);
    m_editor->setMaxLength(m_editorSpec.bpm ? 6 : 30);
    m_editor->setFont(m_editorSpec.font);
    m_editor->setFrame(false);
    if (m_editorSpec.bpm) {
        auto *validator = new QDoubleValidator(40, 300, 6, m_editor);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale(QLocale::C, QLocale::AnyCountry));
        m_editor->setValidator(validator);
    }
    m_editor->setAlignment(m_editorSpec.alignment);
    connect(m_editor, &QLineEdit::editingFinished, this, &textzone_view::editFinished);
    return m_editor;
}

// Tells whether the zone wants its editor on display, not whether the widget exists: it can be
// true before editor() has made one.
bool textzone_view::editorShown() const
{
    return m_editable && !m_editorParked;
}

void textzone_view::startTimers()
{
    m_alertTimer->setObjectName(QStringLiteral("alertTimer"));
    m_alertTimer->setInterval(10000);
    m_alertTimer->setSingleShot(true);
    connect(m_alertTimer, &QTimer::timeout, this, &textzone_view::alert_time_timedout);
    m_blinkTimer->setObjectName(QStringLiteral("blinkTimer"));
    m_blinkTimer->setInterval(700);
    connect(m_blinkTimer, &QTimer::timeout, this, &textzone_view::blink_alert_time_timedout);
    // Single-shot: it runs on only because substituteCurrent starts it again when the substitution
    // asks for that.
    m_updateTimer->setObjectName(QStringLiteral("updateTimer"));
    m_updateTimer->setInterval(1000);
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, &textzone_view::update_time_timedout);
    m_showTextTimer.setInterval(1000);
    m_showTextTimer.setSingleShot(true);
    connect(&m_showTextTimer, &QTimer::timeout, this, &textzone_view::show_text_timer_timeout);
    // Ticks five times a second although the clock shows whole seconds, so a new second appears at
    // most about 200 ms late.
    m_recordingTimer.setInterval(200);
    connect(&m_recordingTimer, &QTimer::timeout, this, &textzone_view::repaintAndIncrementRecordingTimer);
}

// Only the current alternative is scanned. has() and hasGroup() answer for it alone, and so does
// the choice to listen to the frequent position snapshots.
void textzone_view::scanPlaceholders()
{
    m_placeholders.scan(currentText());
    // Dropped before connecting again, as repeated scans would otherwise stack connections and
    // deliver a snapshot several times.
    disconnect(m_positionConnection);
    if (m_placeholders.hasGroup(PlaceholderGroup::Position)) {
        m_positionConnection = connect(engineObject(), SIGNAL(send_audio_position_changed(AUDIOEnum, int, QVariant)),
                                       this, SLOT(received_audio_position_changed(AUDIOEnum, int, QVariant)));
    }
}

// Collects a fresh copy of the zone's state for one call into m_placeholders. Since m_shownText
// and the other texts are copied, it must be built after they change.
ZoneState textzone_view::zoneState() const
{
    ZoneState zone;
    zone.channel = m_channel;
    zone.editable = m_editable;
    zone.highlighted = m_highlighted;
    zone.upperCase = m_upperCase;
    // The isEmpty test comes first because at() must not be called on an empty list.
    zone.counterRestart = m_alternatives.isEmpty() || m_alternatives.at(m_current).counterRestart;
    zone.width = width();
    zone.widgetFont = font();
    zone.normalColor = QColor(m_normalColorName);
    zone.shownText = m_shownText;
    zone.recordingTimeText = m_recordingTimeText;
    zone.libraryTotals = m_libraryTotals;
    return zone;
}

// More than a query: it can recolour the current alternative and restart the update timer. Callers
// that need the colour must read it after this call.
QString textzone_view::substituteCurrent()
{
    if (m_alternatives.isEmpty())
        return QString();
    Alternative &alternative = m_alternatives[m_current];
    const Substitution substitution = m_placeholders.substitute(alternative.text, zoneState());
    if (substitution.colour.isValid())
        alternative.colour = substitution.colour;
    if (substitution.restartUpdateTimer)
        m_updateTimer->start();
    return substitution.text;
}

void textzone_view::markDirty()
{
    m_dirty.set();
}

void textzone_view::replace_text(const QString &from, const QString &to)
{
    // QString::replace with an empty search string would insert the new text around every
    // character.
    if (from.isEmpty())
        return;
    for (Alternative &alternative : m_alternatives)
        alternative.text.replace(from, to, Qt::CaseSensitive);
    scanPlaceholders();
    markDirty();
}

void textzone_view::set_color(const QString &colorName, bool apply)
{
    // The name is kept even when it is not applied now, because the end of a hover or of a
    // highlight restores this colour.
    m_normalColorName = colorName;
    if (!apply || m_alternatives.isEmpty() || m_alternatives.at(m_current).colour == QColor(colorName))
        return;
    m_alternatives[m_current].colour = QColor(colorName);
    markDirty();
}

void textzone_view::set_hover_color(const QString &colorName)
{
    m_hoverColorName = colorName;
}

void textzone_view::set_highlighted(bool highlighted)
{
    // Owners call this while painting themselves: only a change repaints.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    if (!m_alternatives.isEmpty())
        m_alternatives[m_current].colour = highlighted ? QColor(QStringLiteral("#FFFFFF")) : QColor(m_normalColorName);
    markDirty();
}

void textzone_view::set_text_offset(int x, int y)
{
    if (m_textOffset == QPoint(x, y))
        return;
    m_textOffset = QPoint(x, y);
    markDirty();
}

// A percentage of the font's normal spacing: 100 leaves it unchanged.
void textzone_view::set_letter_spacing(int percent)
{
    for (Alternative &alternative : m_alternatives)
        alternative.font.setLetterSpacing(QFont::PercentageSpacing, percent);
    markDirty();
}

// Stored for an editor still to be made and also applied to one that exists.
void textzone_view::set_edit_style_sheet(const QString &styleSheet)
{
    m_editorSpec.styleSheet = styleSheet;
    if (m_editor)
        m_editor->setStyleSheet(styleSheet);
}

// Editing starts from the cached text, fully selected so that typing replaces it. Ending it hides
// an existing editor, but does not create one just to hide it.
void textzone_view::set_editing(bool editing)
{
    if (!m_editable)
        return;
    m_editorParked = !editing;
    if (editing) {
        editor()->setText(m_placeholders.cachedText());
        m_editor->selectAll();
        m_editor->show();
        m_editor->setFocus();
    } else if (m_editor) {
        m_editor->hide();
    }
    markDirty();
}

// Binds a template zone to one sampler cell. Deck 2, cell 5, sample 3 gives channel 2005 and turns
// "%sampleX_Y" into "%sample5_3".
void textzone_view::set_sample_cell(int deck, int cell, int sample)
{
    m_channel = 1000 * deck + cell;
    const QString concrete = QStringLiteral("%sample") + QString::number(cell) + QLatin1Char('_') +
                             QString::number(sample);
    for (Alternative &alternative : m_alternatives)
        alternative.text.replace(QStringLiteral("%sampleX_Y"), concrete, Qt::CaseSensitive);
    // interests() reads m_channel, so the channel has to be set first.
    m_feed.setInterests(interests());
    scanPlaceholders();
    markDirty();
}

// Takes ownership of the pointer, so the caller must pass a heap object and not delete it. Null
// removes the override, and paintRows goes back to the alternative's colour.
void textzone_view::set_override_color(QColor *colour)
{
    m_overrideColor.reset(colour);
    markDirty();
}

QString textzone_view::currentText() const
{
    return m_alternatives.isEmpty() ? QString() : m_alternatives.at(m_current).text;
}

QColor textzone_view::currentColor() const
{
    return m_alternatives.isEmpty() ? QColor() : m_alternatives.at(m_current).colour;
}

QFont textzone_view::currentFont() const
{
    return m_alternatives.isEmpty() ? font() : m_alternatives.at(m_current).font;
}

// Without alternatives this is 2, centred, a value that drawingFlags accepts.
int textzone_view::currentAlignment() const
{
    return m_alternatives.isEmpty() ? 2 : m_alternatives.at(m_current).alignment;
}

QString textzone_view::drawnText() const
{
    return m_placeholders.cachedText();
}

bool textzone_view::isTextVisible() const
{
    return m_textVisible;
}

QString textzone_view::shownText() const
{
    return m_shownText;
}

int textzone_view::alertLevel() const
{
    return m_alertLevel;
}

QLineEdit *textzone_view::lineEditor()
{
    return editor();
}

// The size from the definition counts only when both sides are positive; otherwise the base class
// decides.
QSize textzone_view::sizeHint() const
{
    if (m_designSize.width() > 0 && m_designSize.height() > 0)
        return m_designSize;
    return DJWidget::sizeHint();
}

// Call it once per view: these connections are not unique, so a second call would run the slots
// twice for each signal.
void textzone_view::connect_to_view(QObject *view)
{
    if (m_listen) {
        m_feed.setInterests(interests());
        m_feed.attach(view, this);
    }
    connect(view, SIGNAL(send_error(DJErrorEnum, int, QVariant)), this,
            SLOT(received_error(DJErrorEnum, int, QVariant)));
    connect(view, SIGNAL(send_ui_action(UIActionEnum, int, control_value)), this,
            SLOT(received_ui_action(UIActionEnum, int, control_value)));
    connect(this, SIGNAL(do_action(UIActionEnum, int, control_value)), view,
            SLOT(receive_action(UIActionEnum, int, control_value)));
    connect(this, SIGNAL(send_error(DJErrorEnum, int, QVariant)), view,
            SLOT(received_error(DJErrorEnum, int, QVariant)));
    // A direct connection runs the slot inside the view's emission, so marks made before the tick
    // are handled in that tick.
    connect(view, SIGNAL(vsyncUpdate()), this, SLOT(repaint_if_needed()), Qt::DirectConnection);
    m_dirty.attach(view);
}

void textzone_view::set_deck(int channel)
{
    m_channel = channel;
    m_feed.setInterests(interests());
}

void textzone_view::received_audio_visual_changed(AUDIOEnum, int, QVariant value)
{
    if (m_processorLoad && m_placeholders.takeVisuals(value))
        markDirty();
}

void textzone_view::resize_received(float, float) {}

// The message line goes first because it may change m_shownText, and the zoneState() built on the
// next line then carries the new text to the placeholders.
void textzone_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    takeStatusProperty(property, channel, value);
    applyUpdate(m_placeholders.takeProperty(property, channel, value, zoneState()));
}

void textzone_view::received_audio_position_changed(AUDIOEnum, int channel, QVariant value)
{
    if (m_placeholders.takePositions(channel, value, m_channel))
        markDirty();
}

void textzone_view::applyUpdate(const PlaceholderUpdate &update)
{
    if (update.dirty)
        markDirty();
    // start() also restarts a running timer, so tempo reports less than a second apart keep the
    // text on display without a gap.
    if (update.pitchFlash && m_pitchFlash) {
        m_showTextTimer.start();
        m_textVisible = true;
        markDirty();
    }
    applyEditorUpdate(update.editor, update.editorValue);
}

void textzone_view::applyEditorUpdate(PlaceholderUpdate::Editor editor, double value)
{
    using Editor = PlaceholderUpdate::Editor;
    // A parked editor takes the text when editing starts.
    if (!m_editor && !editorShown())
        return;
    if (editor == Editor::None)
        return;
    // Cannot give null here: the check above passes only with an existing editor or an editable
    // zone. The parameter hides the method's name, hence this->.
    this->editor();
    const QString twoDecimals = QString::number(m_placeholders.bpm(), 'f', 2);
    switch (editor) {
    case Editor::None:
        break;
    case Editor::Substituted:
        m_editor->setText(substituteCurrent());
        break;
    case Editor::BpmText:
        m_editor->setText(TextPlaceholders::bpmText(m_placeholders.bpm()));
        break;
    case Editor::BpmTwoDecimals:
        m_editor->setText(twoDecimals);
        break;
    case Editor::EditModeOn:
        setEditorColours(Qt::transparent, Qt::gray);
        break;
    case Editor::EditModeOff:
        m_editor->setText(twoDecimals);
        setEditorColours(Qt::transparent, Qt::white);
        break;
    case Editor::TapTempo:
        // A value of 0 carries no tempo: the field keeps its text but still flashes.
        if (value != 0)
            m_editor->setText(QString::number(value, 'f', 2));
        if (!m_editTimer) {
            m_editTimer = new QTimer(this);
            m_editTimer->setInterval(100);
            m_editTimer->setSingleShot(true);
            connect(m_editTimer, &QTimer::timeout, this, &textzone_view::editTimerTimeout);
        }
        // The highlight lasts 100 ms after the last tap, as another tap restarts the timer;
        // editTimerTimeout then makes the background transparent again.
        m_editTimer->start();
        setEditorColours(QColor(QStringLiteral("#1EEAEC")), Qt::gray);
        markDirty();
        break;
    }
}

void textzone_view::setEditorColours(const QColor &background, const QColor &text)
{
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::All, m_editor->backgroundRole(), background);
    palette.setColor(QPalette::All, QPalette::Text, text);
    m_editor->setPalette(palette);
}

void textzone_view::editTimerTimeout()
{
    setEditorColours(Qt::transparent, Qt::gray);
}

// The final editor() call creates the widget if needed, so callers may use m_editor directly after
// a true result. The tests before it keep a zone without a tempo, or with a parked editor not yet
// made, from getting one.
bool textzone_view::showsBpmEditor()
{
    return m_placeholders.hasGroup(PlaceholderGroup::Bpm) && (m_editor || editorShown()) && editor();
}

// Sends the path of the loaded track along with the number. The number is 0 when there is no
// editor or its text does not parse.
void textzone_view::sendEditedBpm()
{
    emit do_action(UI_EDIT_BPM, m_channel,
                   control_value::text_value(m_placeholders.mediaPath(), m_editor ? m_editor->text().toDouble() : 0.0));
}

void textzone_view::editFinished()
{
    // Hiding a focused QLineEdit takes its focus, which can emit editingFinished again; this test
    // stops a cue name from being reported twice.
    if (!m_editor || m_editor->isHidden())
        return;
    // A tempo editor stays on display after an entry, while a cue name editor is hidden so that
    // the painted name shows again.
    if (m_placeholders.hasGroup(PlaceholderGroup::Bpm)) {
        sendEditedBpm();
    } else if (m_placeholders.has(PH_NAMECUE)) {
        emit sendEditFinished(m_editor->text());
        m_editor->hide();
        markDirty();
    }
}

void textzone_view::bpmEdited()
{
    sendEditedBpm();
}

void textzone_view::app_settings_changed(SettingsCategory_enum category)
{
    if (category == SETTINGS_GENERAL && showsBpmEditor())
        m_editor->setText(TextPlaceholders::bpmText(m_placeholders.bpm()));
}

void textzone_view::scroll_timer_timedout()
{
    ++m_scrollCounter;
    markDirty();
}

// The substitution runs on each timeout even when nothing changed, because it is also what
// restarts the single-shot timer. The old text is copied beforehand so that the comparison does
// not depend on the call leaving the cache alone.
void textzone_view::update_time_timedout()
{
    // A clock's text changes once a minute: the zone repaints only then.
    const QString shown = drawnText();
    if (substituteCurrent() != shown)
        markDirty();
}

void textzone_view::show_text_timer_timeout()
{
    m_textVisible = false;
    markDirty();
}

void textzone_view::repaint_if_needed()
{
    if (!m_dirty.take())
        return;
    // Done here and not while painting, since changing the palette or the background fill itself
    // schedules another repaint.
    applyAlertBackground();
    update();
}

void textzone_view::connectScrollTimer()
{
    // paintRows calls this for each scrolling row of each paint; without the test the slot would
    // be connected repeatedly and scrollingZones would grow too large.
    if (m_scrollConnected)
        return;
    connect(sharedScrollTimer(), &QTimer::timeout, this, &textzone_view::scroll_timer_timedout);
    m_scrollConnected = true;
    if (++scrollingZones == 1)
        sharedScrollTimer()->start();
}

void textzone_view::disconnectScrollTimer()
{
    if (m_scrollConnected) {
        disconnect(sharedScrollTimer(), &QTimer::timeout, this, &textzone_view::scroll_timer_timedout);
        if (--scrollingZones == 0)
            sharedScrollTimer()->stop();
    }
    m_scrollConnected = false;
    // Reset so that the next wide text starts at its left edge, with the rest in scrollPosition,
    // instead of somewhere in the middle.
    m_scrollCounter = 0;
}

bool textzone_view::event(QEvent *event)
{
    // A shown editor is there before the zone is first laid out.
    if (event->type() == QEvent::Polish && editorShown())
        editor();
    return DJWidget::event(event);
}

void textzone_view::mousePressEvent(QMouseEvent *event)
{
    if (m_editor && event->button() == Qt::LeftButton)
        m_editor->selectAll();
    if (!m_alternatives.isEmpty()) {
        // With the restart flag, a click on a stopwatch that has run for a second or more sets it
        // back; a sooner one moves on. So a click at 5 s restarts it, and another 0.4 s later
        // selects the next alternative.
        if (m_alternatives.at(m_current).counterRestart && m_placeholders.counterStarted() &&
            m_placeholders.counterElapsedMs() >= 1000) {
            m_placeholders.restartCounter();
        } else {
            // Wraps round: with three alternatives, index 2 is followed by 0. With a single one it
            // stays at 0.
            m_current = (m_current + 1) % m_alternatives.size();
            scanPlaceholders();
        }
    }
    markDirty();
    // The base class ignores the press, which lets it travel on to the parent widget. A zone with
    // several alternatives has used the click itself and keeps it.
    if (m_alternatives.size() <= 1)
        QWidget::mousePressEvent(event);
}

void textzone_view::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of the pair has already passed through mousePressEvent, so this tests the
    // alternative that became current then.
    if (m_placeholders.hasGroup(PlaceholderGroup::Key)) {
        control_value reset;
        reset.kind = CV_RESET;
        emit do_action(UI_KEY, m_channel, reset);
    }
    // The base implementation calls mousePressEvent, so a double click counts as two presses and
    // can move two alternatives on.
    QWidget::mouseDoubleClickEvent(event);
}

void textzone_view::enterEvent(QEvent *)
{
    setCursor(Qt::ArrowCursor);
    markDirty();
    // Setting the colour after markDirty is fine, as painting waits for a later tick.
    if (!m_hoverColorName.isEmpty() && !m_alternatives.isEmpty())
        m_alternatives[m_current].colour = QColor(m_hoverColorName);
}

void textzone_view::leaveEvent(QEvent *)
{
    if (m_hoverColorName.isEmpty() || m_alternatives.isEmpty())
        return;
    m_alternatives[m_current].colour = QColor(m_normalColorName);
    markDirty();
}

void textzone_view::paintEvent(QPaintEvent *event)
{
    // A message line's alert background is applied by the tick that repaints it.
    if (!showsAlert())
        m_dirty.painted(event, this);
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A plain QWidget subclass does not draw a style sheet's background by itself; this primitive
    // does it.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // Text is left out while an editor covers it, and while a zone that flashes on tempo reports
    // is in its hidden phase.
    if ((m_editor && !m_editor->isHidden()) || !m_textVisible || m_alternatives.isEmpty())
        return;
    paintRows(painter);
}

void textzone_view::paintRows(QPainter &painter)
{
    // Substitute before the pen is chosen, as this can change the alternative's colour.
    const QString text = substituteCurrent();
    const Alternative &alternative = m_alternatives.at(m_current);
    painter.setFont(alternative.font);
    painter.setPen(m_overrideColor ? *m_overrideColor : alternative.colour);
    const int flags = drawingFlags(alternative.alignment);
    const QFontMetrics metrics(alternative.font);
    const int lineHeight = metrics.height();
    // In a highlighted zone with one of these two times, the part after the point is drawn
    // smaller.
    const bool twoSizes =
        m_highlighted && (m_placeholders.has(PH_PLEFT) || m_placeholders.has(PH_PSPENT));
    const QStringList rows = text.split(QLatin1Char('\n'));
    bool scrolled = false;
    for (int i = 0; i < rows.size(); ++i) {
        const QString &row = rows.at(i);
        const int y = m_textOffset.y() + i * lineHeight;
        const int rowWidth = metrics.horizontalAdvance(row);
        // Decided per row: one too wide scrolls if the alternative allows it, and other rows are
        // wrapped in place.
        if (alternative.scroll && rowWidth > width()) {
            const ScrollPosition position = scrollPosition(rowWidth - width(), m_scrollCounter);
            // Stored back so that the skip at the far end takes effect. Scrolling rows of one zone
            // share this counter.
            m_scrollCounter = position.counter;
            connectScrollTimer();
            scrolled = true;
            const QString shown = twoSizes ? row.section(QLatin1Char('.'), 0, 0) : row;
            painter.drawText(QRect(-position.offset, y, rowWidth, height()), flags, shown);
        } else if (twoSizes) {
            // " 03:07.4" splits into " 03:07" and "4". The tail ".4" is drawn 5 pixels lower in
            // the smaller font, and the main part then gets the width that is left, so in a
            // right-aligned zone it ends where the tail begins.
            const QStringList parts = row.split(QLatin1Char('.'));
            int smallWidth = 0;
            if (parts.size() >= 2) {
                QFont small = alternative.font;
                // QFontInfo gives the real pixel size even when the font was set in points, where
                // QFont itself returns -1. A 20 pixel font gives 15, and qMax keeps tiny fonts at
                // 1 or more.
                small.setPixelSize(qMax(1, QFontInfo(alternative.font).pixelSize() - 5));
                const QString tail = QLatin1Char('.') + parts.at(1);
                painter.setFont(small);
                painter.drawText(QRect(m_textOffset.x(), y + 5, width(), height()), flags | Qt::TextWordWrap, tail);
                smallWidth = QFontMetrics(small).horizontalAdvance(tail);
                painter.setFont(alternative.font);
            }
            painter.drawText(QRect(m_textOffset.x(), y, width() - smallWidth, height()), flags | Qt::TextWordWrap,
                             parts.at(0));
        } else {
            painter.drawText(QRect(m_textOffset.x(), y, width(), height()), flags | Qt::TextWordWrap, row);
        }
    }
    // Checked after the last row, because a single scrolling row is enough to keep the timer.
    if (!scrolled)
        disconnectScrollTimer();
}

// Nothing needs recomputing: painting reads width() and height() afresh, and the layout resizes
// the editor.
void textzone_view::resizeEvent(QResizeEvent *) {}

} // namespace dj::view
