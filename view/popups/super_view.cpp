#include "view/popups/super_view.h"

#include <QMouseEvent>

namespace dj::view {

namespace {

struct Rule
{
    const char *selector;
    const char *declarations;
};

// The rules one after the other; each declaration of a tabbed sheet starts with a tab.
QString joinRules(std::initializer_list<Rule> rules, bool tabbed = false)
{
    QString sheet;
    for (const Rule &rule : rules) {
        QString declarations = QString::fromLatin1(rule.declarations);
        if (tabbed)
            declarations.prepend(QLatin1Char('\t')).replace(QLatin1String("; "), QLatin1String(";\t"));
        sheet += QLatin1String(rule.selector) + QLatin1Char('{') + declarations + QLatin1Char('}');
    }
    return sheet;
}

} // namespace

QString scrollBarStyleSheet()
{
    static const QString sheet = joinRules({
        {"QScrollBar::vertical", "background-color: black; margin: 10px 0px 10px 0px; width: 11px;"},
        {"QScrollBar::handle:vertical",
         "width: 11px; background-color: #262626; border: 1px solid black; border-right: 0px;"},
        {"QScrollBar::add-line:vertical",
         "background-color: black; height: 10px; subcontrol-position: bottom; subcontrol-origin: margin;"},
        {"QScrollBar::sub-line:vertical", "background-color: black; height: 10px; subcontrol-position: top; "
                                          "subcontrol-origin: margin; margin-top: 0px;"},
        {"QScrollBar::up-arrow:vertical",
         "padding-left: 1px; width: 12px; height: 12px; image: url(:/browser/scroll_top_arrow.svg);"},
        {"QScrollBar::down-arrow:vertical",
         "padding-left: 1px; width: 12px; height: 12px; image: url(:/browser/scroll_bottom_arrow.svg);"},
        {"QScrollBar::up-arrow:vertical:hover",
         "width: 12px; height: 12px; image: url(:/browser/scroll_top_arrow_hover.svg);"},
        {"QScrollBar::down-arrow:vertical:hover",
         "width: 12px; height: 12px; image: url(:/browser/scroll_bottom_arrow_hover.svg);"},
        {"QScrollBar::add-page:vertical", "background-color: none;"},
        {"QScrollBar::sub-page:vertical", "background-color: none;"},
        {"QScrollBar::horizontal", "background-color: black; margin: 0px 10px 0px 10px; height: 11px;"},
        {"QScrollBar::handle:horizontal",
         "height: 11px; background-color: #262626; border: 1px solid black; border-bottom: 0px;"},
        {"QScrollBar::add-line:horizontal",
         "background-color: black; width: 10px; subcontrol-position: right; subcontrol-origin: margin;"},
        {"QScrollBar::sub-line:horizontal",
         "background-color: black; width: 10px; subcontrol-position: left; subcontrol-origin: margin;"},
        {"QScrollBar::left-arrow:horizontal",
         "padding-top: 1px; width: 12px; height: 12px; image: url(:/browser/h_scroll_left_arrow.svg);"},
        {"QScrollBar::right-arrow:horizontal",
         "padding-top: 1px; width: 12px; height: 12px; image: url(:/browser/h_scroll_right_arrow.svg);"},
        {"QScrollBar::left-arrow:horizontal:hover",
         "width: 12px; height: 12px; image: url(:/browser/h_scroll_left_hover.svg);"},
        {"QScrollBar::right-arrow:horizontal:hover",
         "width: 12px; height: 12px; image: url(:/browser/h_scroll_right_arrow_hover.svg);"},
        {"QScrollBar::add-page:horizontal", "background-color: none;"},
        {"QScrollBar::sub-page:horizontal", "background-color: none;"},
    });
    return sheet;
}

QString pressedItemStyleSheet()
{
    static const QString sheet =
        joinRules({{"QAbstractItemView::item:selected", "color: #4c4c4c; background-color: #141414;"}})
        + scrollBarStyleSheet();
    return sheet;
}

QString superComboBoxStyleSheet()
{
    static const QString sheet =
        joinRules({{"QComboBox", "padding-left: 10px; padding-right: 10px; color: #b3b3b3; background-color: #191919; "
                                 "border: 1px solid black; font-family: \"roboto\"; font-size: 13px;"},
                   {"QComboBox:hover, QPushButton:hover", "color: white; background-color: #2b2b2b;"},
                   {"QComboBox:on", "color: #b3b3b3; background-color: #191919;"},
                   {"QAbstractItemView",
                    "border: 1px solid black; outline: none; font-family: \"roboto\"; font-size: 13px;"},
                   {"QAbstractItemView::item",
                    "padding-left: 8px; color: #b3b3b3; background-color: #191919; height: 26px;"},
                   {"QAbstractItemView::item:selected", "border-top: 1px solid black; border-bottom: 1px solid "
                                                        "black; color: white; background-color: #2b2b2b;"},
                   {"QAbstractItemView::item::disabled", "color: grey;"},
                   {"QComboBox::drop-down", "border: 0px; padding-right: 10px;"},
                   {"QComboBox::down-arrow",
                    "image: url(:/settings/res/settings/arrow_open.svg); width: 18px; height: 18px;"},
                   {"QComboBox::down-arrow:on",
                    "image: url(:/settings/res/settings/arrow_close.svg); width: 18px; height: 18px;"}},
                  true)
        + scrollBarStyleSheet();
    return sheet;
}

void clearViewSheetOnChoice(QComboBox *box)
{
    QObject::connect(
        box, QOverload<int>::of(&QComboBox::activated), box,
        [box](int) { box->view()->setStyleSheet(QString()); }, Qt::DirectConnection);
}

SuperView::SuperView(QWidget *parent)
    : QListView(parent)
{
    setStyleSheet(scrollBarStyleSheet());
    connect(
        this, &QAbstractItemView::pressed, this, [this] { setStyleSheet(pressedItemStyleSheet()); },
        Qt::DirectConnection);
}

SuperView::~SuperView() = default;

SuperView *SuperView::attachTo(QComboBox *box)
{
    auto *view = new SuperView;
    box->setView(view);
    clearViewSheetOnChoice(box);
    return view;
}

void SuperView::mouseReleaseEvent(QMouseEvent *event)
{
    setStyleSheet(scrollBarStyleSheet());
    QListView::mouseReleaseEvent(event);
}

SuperViewComboBox::SuperViewComboBox(QWidget *parent)
    : TemplateViewComboBox<SuperView>(parent)
{
}

SuperViewComboBox::~SuperViewComboBox() = default;

} // namespace dj::view
