/*
 * Builds the Qt style sheet text that gives combo boxes, their popup lists and their scroll bars
 * one dark look. Constant blocks hold the base rules, and the functions join them and put small
 * overrides at the end. Order matters: between rules of equal specificity Qt lets the later one
 * win, so an override placed before its base block would be lost. No state is kept here.
 */
#include "view/popups/popup_style_sheets.h"

#include "common/ui_actions.h"

namespace dj::view {

namespace {

// The list rules every popup and picker starts from.
const char kItemRules[] = "QAbstractItemView{\tborder: 1px solid black;\toutline: none;\tfont-family: \"roboto\";"
                          "\tfont-size: 13px;}"
                          "QAbstractItemView::item{\tpadding-left: 8px;\tcolor: #b3b3b3;\tbackground-color: #191919;"
                          "\theight: 26px;}"
                          "QAbstractItemView::item:selected{\tborder-top: 1px solid black;"
                          "\tborder-bottom: 1px solid black;\tcolor: white;\tbackground-color: #2b2b2b;}"
                          "QAbstractItemView::item::disabled{\tcolor: grey;}";

// The :on rule covers a box whose list is open. It comes after the hover rule, so a hovered box
// with an open list goes back to the plain colours.
const char kComboRules[] = "QComboBox{\tpadding-left: 10px;\tpadding-right: 10px;\tcolor: #b3b3b3;"
                           "\tbackground-color: #191919;\tborder: 1px solid black;\tfont-family: \"roboto\";"
                           "\tfont-size: 13px;}"
                           "QComboBox:hover, QPushButton:hover{\tcolor: white;\tbackground-color: #2b2b2b;}"
                           "QComboBox:on{\tcolor: #b3b3b3;\tbackground-color: #191919;}";

// The plain down-arrow rule is character for character the text openArrowRule() returns, so
// removing that text from a sheet also takes the rule out of this block. The :on rule has a
// different selector from closeArrowRule() and survives such a removal.
const char kArrowRules[] =
    "QComboBox::drop-down{\tborder: 0px;\tpadding-right: 10px;}"
    "QComboBox::down-arrow{\timage: url(:/settings/res/settings/arrow_open.svg);\twidth: 18px;\theight: 18px;}"
    "QComboBox::down-arrow:on{\timage: url(:/settings/res/settings/arrow_close.svg);\twidth: 18px;\theight: 18px;}";

// The 10 pixel margins at both ends make room for the 10 pixel add-line and sub-line buttons, so
// these sizes have to change together.
const char kScrollBarRules[] =
    "QScrollBar::vertical {background-color: black; margin: 10px 0px 10px 0px; width: 11px;}"
    "QScrollBar::handle:vertical {width: 11px; background-color: #262626; border: 1px solid black; "
    "border-right: 0px;}"
    "QScrollBar::add-line:vertical {background-color: black; height: 10px; subcontrol-position: bottom; "
    "subcontrol-origin: margin;}"
    "QScrollBar::sub-line:vertical {background-color: black; height: 10px; subcontrol-position: top; "
    "subcontrol-origin: margin; margin-top: 0px;}"
    "QScrollBar::up-arrow:vertical {padding-left: 1px; width: 12px; height: 12px; "
    "image: url(:/browser/scroll_top_arrow.svg);}"
    "QScrollBar::down-arrow:vertical {padding-left: 1px; width: 12px; height: 12px; "
    "image: url(:/browser/scroll_bottom_arrow.svg);}"
    "QScrollBar::up-arrow:vertical:hover {width: 12px; height: 12px; image: url(:/browser/scroll_top_arrow_hover.svg);}"
    "QScrollBar::down-arrow:vertical:hover {width: 12px; height: 12px; "
    "image: url(:/browser/scroll_bottom_arrow_hover.svg);}"
    "QScrollBar::add-page:vertical {background-color: none;}"
    "QScrollBar::sub-page:vertical {background-color: none;}"
    "QScrollBar::horizontal {background-color: black; margin: 0px 10px 0px 10px; height: 11px;}"
    "QScrollBar::handle:horizontal {height: 11px; background-color: #262626; border: 1px solid black; "
    "border-bottom: 0px;}"
    "QScrollBar::add-line:horizontal {background-color: black; width: 10px; subcontrol-position: right; "
    "subcontrol-origin: margin;}"
    "QScrollBar::sub-line:horizontal {background-color: black; width: 10px; subcontrol-position: left; "
    "subcontrol-origin: margin;}"
    "QScrollBar::left-arrow:horizontal {padding-top: 1px; width: 12px; height: 12px; "
    "image: url(:/browser/h_scroll_left_arrow.svg);}"
    "QScrollBar::right-arrow:horizontal {padding-top: 1px; width: 12px; height: 12px; "
    "image: url(:/browser/h_scroll_right_arrow.svg);}"
    "QScrollBar::left-arrow:horizontal:hover {width: 12px; height: 12px; "
    "image: url(:/browser/h_scroll_left_hover.svg);}"
    "QScrollBar::right-arrow:horizontal:hover {width: 12px; height: 12px; "
    "image: url(:/browser/h_scroll_right_arrow_hover.svg);}"
    "QScrollBar::add-page:horizontal {background-color: none;}"
    "QScrollBar::sub-page:horizontal {background-color: none;}";

} // namespace

QString superComboBoxStyleSheet()
{
    return QLatin1String(kComboRules) + QLatin1String(kItemRules) + QLatin1String(kArrowRules)
           + QLatin1String(kScrollBarRules);
}

QString scrollBarStyleSheet()
{
    return QLatin1String(kScrollBarRules);
}

QString pressedItemRule()
{
    // Uses the same selector as the selected rule in kItemRules, so it must be appended after it.
    // Only the two colours are replaced; the black top and bottom borders stay.
    return QStringLiteral("QAbstractItemView::item:selected { color: #4c4c4c; background-color: #141414; }");
}

QString pressedItemStyleSheet()
{
    return pressedItemRule() + scrollBarStyleSheet();
}

QString popupListStyleSheet(int action)
{
    switch (action) {
    case UI_EFFECT_SELECT:
    case UI_BROWSE_FILTER_FX:
        // The appended rules shrink the base values: the font from 13px to 11px, the row height
        // from 26px to 22px and the left padding from 8px to 0.
        return QLatin1String(kItemRules)
               + QLatin1String("QAbstractItemView {font-size: 11px;}QAbstractItemView::item {padding-left: 0px; "
                               "height: 22px;}QScrollBar {height: 0px; width: 0px;}");
    case UI_SET_NUMBER_OF_SAMPLER_PAGES:
        // Starts from the whole combo sheet rather than the item rules alone, then lowers the rows
        // from 26px to 20px.
        return superComboBoxStyleSheet()
               + QLatin1String("QAbstractItemView::item {padding-left: 0px; height: 20px;}"
                               "QScrollBar {height: 0px; width: 0px;}");
    default:
        // An action without a case of its own keeps the base font and padding and changes just the
        // row height and the scroll bars.
        return QLatin1String(kItemRules)
               + QLatin1String("QAbstractItemView::item {height: 20px;}QScrollBar {height: 0px; width: 0px;}");
    }
}

QString openArrowRule()
{
    // SuperBox removes this rule from its sheet by exact text, so every space and tab counts.
    return QStringLiteral(
        "QComboBox::down-arrow{\timage: url(:/settings/res/settings/arrow_open.svg);\twidth: 18px;\theight: 18px;}");
}

QString closeArrowRule()
{
    return QStringLiteral(
        "QComboBox::down-arrow{\timage: url(:/settings/res/settings/arrow_close.svg);\twidth: 18px;\theight: 18px;}");
}

} // namespace dj::view
