// The drop-down pickers that take the place of a skin button's looks: effect,
// filter effect, deck mode, sampler quantize size and sampler page count.
#include "view/buttons/button_view.h"

#include "common/app_settings.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/custom_popup_box.h"
#include "view/popups/popup_style_sheets.h"
#include "view/skin/skin_definition.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

namespace dj::view {

namespace {

// What each picker adds to the shared box style.
QString styleTail(UIActionEnum action)
{
    // These rules are appended after the shared sheet, so where selectors are equally specific the
    // ones here win. An action without a picker adds nothing.
    switch (action) {
    case UI_EFFECT_SELECT:
        return QStringLiteral("QComboBox {height: 22px; padding-left: 0px; padding-right: 0px; "
                              "background-color: black; font-size: 11px; text-transform: uppercase;}"
                              "QAbstractItemView {font-size: 11px;}QAbstractItemView::item {padding-left: 0px; "
                              "height: 22px;}QComboBox::drop-down {padding-right: 0px;}"
                              "QScrollBar {height: 0px; width: 0px;}");
    case UI_BROWSE_FILTER_FX:
        return QStringLiteral("QComboBox { font-family: \"roboto medium\"; height: 22px; padding-left: 0px; "
                              "padding-right: 0px; background-color: black; font-size: 9px; "
                              "text-transform: uppercase;}QAbstractItemView {font-size: 11px;}"
                              "QAbstractItemView::item {padding-left: 0px; height: 22px;}"
                              "QComboBox::drop-down {padding-right: 0px;}QScrollBar {height: 0px; width: 0px;}");
    case UI_SET_NUMBER_OF_SAMPLER_PAGES:
        return QStringLiteral("QComboBox {height: 20px; padding-left: 2px; padding-right: 2px; "
                              "background-color: black;}QAbstractItemView::item {padding-left: 0px; height: 20px;}"
                              "QComboBox::drop-down {padding-right: 0px;}QScrollBar {height: 0px; width: 0px;}");
    case UI_SET_DECK_MODE:
        return QStringLiteral("CustomPopupBox {width: 29px; height: 42px;}QAbstractItemView::item {height: 20px;}"
                              "QScrollBar {height: 0px; width: 0px;}");
    case UI_SAMPLER_QUANTIZATION_SIZE:
        return QStringLiteral("CustomPopupBox {width: 12px; height: 9px;}QAbstractItemView::item {height: 20px;}"
                              "QScrollBar {height: 0px; width: 0px;}");
    default:
        return {};
    }
}

// Deck mode numbers of the picker: the engine numbers the sampler 1 and the external source 2.
constexpr int kTrackPlayer = 0;
// The grid editor has no engine mode of its own. It is opened by a separate action, and its number
// here equals the engine's number for the sampler.
constexpr int kGridEdit = 1;
constexpr int kExternalSource = 2;
constexpr int kSampler = 3;

// Maps 3 to 1 and leaves 0 and 2 alone. The grid editor must be handled before this call, since
// its 1 would come out as the sampler.
int engineDeckMode(int choice)
{
    return choice == kSampler ? 1 : choice;
}

// Maps 1 to 3 and 2 to 2; any other engine mode shows as the track player. The result is never the
// grid editor.
int pickerDeckMode(int engineMode)
{
    return engineMode == 1 ? kSampler : engineMode == 2 ? kExternalSource : kTrackPlayer;
}

} // namespace

// For each picker that gets its first row selected here, the selection comes before the connection
// to this button, so setting it up is not taken for a choice. Each picker is connected to just one
// of the two currentIndexChanged overloads, by text or by row, so a choice is handled once.
void button_view::buildPicker(const QString &image)
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    // These two actions are also the ones whose box is cast to CustomPopupBox below. The casts are
    // unchecked, so the box created for them must be of that type.
    const bool svgFace = action == UI_SET_DECK_MODE || action == UI_SAMPLER_QUANTIZATION_SIZE;
    const qint64 offsets = action == UI_SET_NUMBER_OF_SAMPLER_PAGES ? SuperBox::packOffsets(5, 0)
                                                                    : SuperBox::packOffsets(2, 3);
    m_picker = new ButtonViewComboBox(svgFace ? vectorImagePath(image) : QString(), this, action, offsets, true);
    SuperBox *box = m_picker->box();
    // The box covers the button, whatever size its texts would ask for.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(box);
    box->setStyleSheet(superComboBoxStyleSheet() + styleTail(action));

    const auto onText = [this] {
        connect(m_picker, QOverload<QString, bool>::of(&ButtonViewComboBox::currentIndexChanged), this,
                QOverload<QString, bool>::of(&button_view::currentIndexChanged));
    };
    const auto onIndex = [this] {
        connect(m_picker, QOverload<int, bool>::of(&ButtonViewComboBox::currentIndexChanged), this,
                QOverload<int, bool>::of(&button_view::currentIndexChanged));
    };
    switch (action) {
    case UI_EFFECT_SELECT:
        m_picker->setCurrentIndex(0);
        onText();
        // Pointing at the closed box brings its list up to date first.
        connect(box, &SuperBox::addItems, this, &button_view::refillEffectPicker, Qt::DirectConnection);
        break;
    // The rows are not filled in here; refillFilterPicker supplies them.
    case UI_BROWSE_FILTER_FX:
        box->setCompactText(true);
        onIndex();
        break;
    case UI_SET_DECK_MODE: {
        const QMap<int, QString> &names = static_cast<CustomPopupBox *>(box)->deckModeNames();
        // The map runs in key order, and the key is stored as the row's data. Without the grid
        // editor, rows and mode numbers no longer match, so later lookups go through findData
        // instead of the row number.
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (it.key() != kGridEdit || m_deck_mode == 0)
                box->addItemWithData(it.value(), it.key());
        }
        m_picker->setCurrentIndex(0);
        onText();
        break;
    }
    case UI_SAMPLER_QUANTIZATION_SIZE:
        // The rows carry no data, because the text itself is parsed into the size by quotientOf.
        for (const QString &text : static_cast<CustomPopupBox *>(box)->quantizationTexts())
            box->addItemWithData(text, QVariant());
        m_picker->setCurrentIndex(0);
        onText();
        break;
    // The order of the rows matters: the page count is worked out from the row number in
    // currentIndexChanged.
    case UI_SET_NUMBER_OF_SAMPLER_PAGES:
        // Samplers per page: one, two or four pages.
        for (const char *text : {"16", "8", "4"})
            box->addItemWithData(QLatin1String(text), QVariant());
        m_picker->setCurrentIndex(0);
        onIndex();
        break;
    default:
        break;
    }
}

void button_view::refillEffectPicker()
{
    // With no effects known yet, the box keeps what it shows.
    if (m_effect_list.isEmpty())
        return;
    // The box changes under the refill; none of it is a choice.
    const QSignalBlocker quiet(m_picker);
    SuperBox *box = m_picker->box();
    // The selection is remembered by name, since the same effect may sit in another row of the new
    // list.
    const QString current = box->count() > 0 ? box->currentText() : QString();
    box->clear();
    for (int i = 0; i < m_effect_list.size(); ++i)
        box->addItemWithData(m_effect_list.at(i).name, i);
    if (!current.isEmpty())
        m_picker->setCurrentText(current);
}

void button_view::refillFilterPicker(const AUDIODoubleEffects &filters)
{
    // While this flag is set, currentIndexChanged ignores row changes, so neither clearing nor
    // reselecting overwrites m_picker_value or sends anything. It must stay set until the current
    // row is selected.
    m_picker_refilling = true;
    SuperBox *box = m_picker->box();
    box->clear();
    // FILTER takes row 0 and moves the names down by one: a current value of 2 selects the second
    // name.
    box->addItemWithData(QStringLiteral("FILTER"), QVariant());
    for (const QString &name : filters.names)
        box->addItemWithData(name, QVariant());
    m_picker->setCurrentIndex(filters.current);
    m_picker_refilling = false;
}

// Takes an engine mode, so 1 selects the sampler row, whose data is 3.
void button_view::followDeckMode(int mode)
{
    SuperBox *box = m_picker->box();
    // The row is selected before signals are blocked, so the change can still reach
    // choosePickerDeckMode, which keeps m_deck_mode_choice in step. It also moves the selection
    // off the grid editor before that row may be removed.
    m_picker->setCurrentIndex(box->findData(pickerDeckMode(mode)));
    auto *custom = qobject_cast<CustomPopupBox *>(box);
    if (!custom)
        return;
    // The grid editor is offered only to a track player; the rows move under the current one.
    const QSignalBlocker quiet(m_picker);
    const int gridRow = box->findData(kGridEdit);
    if (mode == 0 && gridRow < 0) {
        // Row 1 is right after the track player, where buildPicker puts it too. The popup is
        // measured again because the number of rows changed.
        box->insertItemWithData(1, custom->deckModeNames().value(kGridEdit), kGridEdit);
        custom->computePopupSize();
    } else if (mode != 0 && gridRow >= 0) {
        box->removeItemAt(gridRow);
        custom->computePopupSize();
    }
}

void button_view::currentIndexChanged(QString text, bool signalsEnabled)
{
    // An empty text means there is no row to act on, as in a cleared box.
    if (text.isEmpty())
        return;
    const UIActionEnum action = m_actions[DefinitionAction].action;
    // A copy, so the button's own definition keeps its value.
    control_value value = m_actions[DefinitionAction].value;
    switch (action) {
    case UI_EFFECT_SELECT: {
        int index = 0;
        // The first effect with this name wins, and a name that is not in the list counts as index
        // 0.
        for (int i = 0; i < m_effect_list.size(); ++i) {
            if (m_effect_list.at(i).name == text) {
                index = i;
                break;
            }
        }
        value.extra = index;
        // Kept even when signals are off, so the button also knows an effect that is not sent.
        m_effect_index = index;
        sendPicked(action, value, signalsEnabled);
        break;
    }
    case UI_SET_DECK_MODE:
        choosePickerDeckMode(text, signalsEnabled);
        break;
    case UI_SAMPLER_QUANTIZATION_SIZE:
        // The text "1/4" becomes 0.25.
        value.value = quotientOf(text);
        sendPicked(action, value, signalsEnabled);
        break;
    default:
        break;
    }
}

// Turns the row's text back into a picker mode, then either takes it over silently, opens the grid
// editor, refuses it, or sends it to the engine. m_deck_mode_choice holds the last accepted mode
// and changes only on the accepting paths.
void button_view::choosePickerDeckMode(const QString &text, bool signalsEnabled)
{
    const auto *box = qobject_cast<CustomPopupBox *>(m_picker->box());
    const int choice = box ? box->deckModeNames().key(text, -1) : -1;
    // Stops unknown texts and repeats. A repeat also occurs when refuseDeckMode puts the box back
    // on the accepted mode, which therefore triggers nothing further.
    if (choice < 0 || choice == m_deck_mode_choice)
        return;
    // A change the engine reported: the box follows it and sends nothing back.
    if (!signalsEnabled) {
        m_deck_mode_choice = choice;
        return;
    }
    control_value value = m_actions[DefinitionAction].value;
    value.kind = CV_SET;
    // Handled ahead of the playing check, so the grid editor can be opened on a running deck.
    if (choice == kGridEdit) {
        sendPicked(UI_SHOW_GRID_EDIT, value, true);
        m_deck_mode_choice = kGridEdit;
        return;
    }
    const int channel = m_actions[DefinitionAction].channel;
    // Channels 1 to 4 map to entries 0 to 3; any other channel counts as not playing, which keeps
    // the index in range.
    const bool playing = channel >= 1 && channel <= 4 && m_deck_playing[channel - 1];
    // A playing deck may only leave the grid editor for its track.
    if (playing && !(choice == kTrackPlayer && m_deck_mode_choice == kGridEdit)) {
        // Indexed by picker mode. The grid editor's place is null because that choice has already
        // returned above.
        static const char *const refusals[] = {
            QT_TR_NOOP("Deck %1 playing. Stop deck to switch to track player!"), nullptr,
            QT_TR_NOOP("Deck %1 playing. Stop deck to switch to external source!"),
            QT_TR_NOOP("Deck %1 playing. Stop deck to switch to sampler!")};
        refuseDeckMode(refusals[choice]);
        return;
    }
    value.value = engineDeckMode(choice);
    // Remembered before sending, so if the engine reports the same mode back, it is found
    // unchanged. For the sampler the choice kept is 3 while the value sent is 1.
    m_deck_mode_choice = choice;
    sendPicked(UI_SET_DECK_MODE, value, true);
}

// The text is one of the marked literals, translated only here, with the channel put in for %1.
void button_view::refuseDeckMode(const char *text)
{
    const int channel = m_actions[DefinitionAction].channel;
    const UIDJError error{DJ_ERROR_TRACK_OPEN, tr(text).arg(channel), 95, channel};
    emit send_error(DJ_ERROR_TRACK_OPEN, channel, QVariant::fromValue(error));
    // The refused choice was never stored, so this brings the box back to the mode that still
    // applies.
    m_picker->setCurrentIndex(m_picker->box()->findData(m_deck_mode_choice));
}

void button_view::currentIndexChanged(int index, bool signalsEnabled)
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    if (action == UI_BROWSE_FILTER_FX) {
        // A negative row means nothing is selected, as after clearing the box.
        if (index < 0 || m_picker_refilling)
            return;
        m_picker_value.kind = CV_SET;
        m_picker_value.value = index;
        m_picker_value.pressed = true;
    } else if (action == UI_SET_NUMBER_OF_SAMPLER_PAGES) {
        // The limit keeps the shift below to 1, 2 or 4 pages; row 2, "4" samplers per page, gives
        // 4 pages.
        if (index < 0 || index > 2)
            return;
        m_picker_value.kind = CV_SET;
        m_picker_value.value = 1 << index;
    } else {
        return;
    }
    sendPicked(action, m_picker_value, signalsEnabled);
}

// The single way out for picker choices. In learn mode the choice is announced for learning
// instead of being carried out.
void button_view::sendPicked(UIActionEnum action, const control_value &value, bool signalsEnabled)
{
    // A change the engine reported is neither sent back nor taught.
    if (!signalsEnabled)
        return;
    const int channel = m_actions[DefinitionAction].channel;
    app_settings &settings = app_settings::instance();
    if (settings.learnModeActive)
        emit settings.control_learned(action, channel, value);
    else
        emit do_action(action, channel, value);
}

// Spaces are dropped first, so "1/ 8" gives 0.125. A text without a slash is read as a plain
// number, "2" as 2, and one that is not a number gives 0.
double button_view::quotientOf(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(' '));
    const QStringList parts = plain.split(QLatin1Char('/'));
    if (parts.size() == 2)
        return parts.at(0).toDouble() / parts.at(1).toDouble();
    return plain.toDouble();
}

} // namespace dj::view
