#include "view/mixer/effects_widget.h"

#include "ui_effects_widget.h"
#include "view/mixer/set_deck_recursive.h"

#include <QPainter>

namespace dj::view {

EffectsWidget::EffectsWidget(QWidget *parent, int unit)
    : QWidget(parent)
    , ui(std::make_unique<Ui::EffectsWidget>())
    , m_unit(unit)
{
    ui->setupUi(this);
    set_deck_recursive(this, unit);
    ui->_effect1->set_unit_and_slot(unit, 1);
    ui->_effect2->set_unit_and_slot(unit, 2);
    ui->_effect3->set_unit_and_slot(unit, 3);
    // A switch sends with its deck, 0 for the master, and the unit as value.
    ui->_fx_switch_button1->set_deck_and_value(1, unit, false);
    ui->_fx_switch_button2->set_deck_and_value(2, unit, false);
    ui->_fx_switch_button3->set_deck_and_value(3, unit, false);
    ui->_fx_switch_button4->set_deck_and_value(4, unit, false);
    ui->_fx_switch_buttonM->set_deck_and_value(0, unit, false);
    ui->img_fx->set_image(QStringLiteral("fx/fx") + QString::number(unit));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The range icon and its label look like one control.
    ui->_showDoubleSlider->set_link(ui->_showDoubleSliderText->mirror_link());
    ui->_wetness_text->replace_text(QStringLiteral("%peffect1_param1"), QStringLiteral("%wetness"));
    ui->_macro_amount_text->replace_text(QStringLiteral("%peffect1_param1"), QStringLiteral("%macro_amount"));
    // The name the main window's help topics give the effects panel.
    setObjectName(QStringLiteral("hEffectsRack"));
}

EffectsWidget::~EffectsWidget() = default;

void EffectsWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x26, 0x26, 0x26));
    painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(0x1f, 0x1f, 0x1f));
}

} // namespace dj::view
