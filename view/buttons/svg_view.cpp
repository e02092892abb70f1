#include "view/buttons/svg_view.h"

#include "view/buttons/svg_button.h"
#include "view/textzones/textzone_view.h"

#include <QHBoxLayout>
#include <QPainter>

namespace dj::view {

SvgView::SvgView(QWidget *parent)
    : button_view(parent, QString())
    , m_svgButton(new SvgButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_svgButton);
    // The child's events serve as they are: the button reads only their mouse button and global position.
    connect(m_svgButton, &SvgButton::pressedSvg, this, [this](QMouseEvent *event) { mousePressEvent(event); });
    connect(m_svgButton, &SvgButton::clickedSvg, this, [this](QMouseEvent *event) { mouseReleaseEvent(event); });
    connect(m_svgButton, &SvgButton::doubleClicked, this,
            [this](QMouseEvent *event) { mouseDoubleClickEvent(event); });
    connect(m_svgButton, &SvgButton::hoveredSvg, this, &SvgView::hoveredHelp);
}

SvgView::~SvgView() = default;

SvgButton *SvgView::svg_button() const
{
    return m_svgButton;
}

void SvgView::set_svg_action(const QString &svgPath, int action, const QString &valueText, bool checkable)
{
    const auto uiAction = UIActionEnum(action);
    m_svgButton->enableMouseSignals();
    set_selectable(checkable);
    m_svgButton->setSvg(svgPath, true, checkable, 1.0f, false, true);
    if (checkable) {
        // The child never toggles by itself: its lit look follows the engine's.
        m_svgButton->showNormalState();
        connect(this, &button_view::toggled, m_svgButton,
                [this](bool lit) { lit ? m_svgButton->showHoverState() : m_svgButton->showNormalState(); },
                Qt::DirectConnection);
    }
    if (uiAction == UI_LOOP && !label())
        buildLoopLabel();

    control_value value = control_value::fromString(valueText);
    const int channel = uiAction == UI_ABOUT ? 0 : 1;
    if (uiAction == UI_ABOUT) {
        m_svgButton->setCheckable(false);
        m_svgButton->requestRepaint();
        m_svgButton->setStateBackground(false);
    }
    const ButtonAction record{uiAction, channel, value};
    for (int slot = 0; slot < ActionCount; ++slot)
        set_button_action(ActionSlot(slot), record);
    // The grid repeat and the engine reports follow the new action.
    configured();
}

void SvgView::buildLoopLabel()
{
    auto *label = new textzone_view(
        this, QStringLiteral("0;1;1;%loop;#b3b3b3;Open Sans,-1,12,5,50,0,0,0,0,0;0;1;center;53;10;0;0"), false);
    label->set_letter_spacing(130);
    // Clicks on the label reach the drawn button beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *colour = new QColor;
    label->set_override_color(colour);
    // The label turns black while the loop is lit.
    const auto paintWith = [colour](const QColor &with) {
        return [colour, with](button_view *, QPainter *) { *colour = with; };
    };
    for (Look look : {Normal, Hover, Pressed})
        set_paint_hook(look, paintWith(QColor(QRgb(0xb3b3b3))));
    for (Look look : {SelectedHover, SelectedPressed})
        set_paint_hook(look, paintWith(QColor(Qt::black)));
    set_label(label);
}

} // namespace dj::view
