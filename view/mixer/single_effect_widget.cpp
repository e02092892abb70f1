/*
 * Ties the elements of one effect slot's form to a unit and a slot number. The constructor only
 * builds the form; set_unit_and_slot then hands both numbers to the elements.
 */
#include "view/mixer/single_effect_widget.h"

#include "ui_single_effect_widget.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/super_box.h"

namespace dj::view {

SingleEffectWidget::SingleEffectWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::SingleEffectWidget>())
{
    ui->setupUi(this);
}

SingleEffectWidget::~SingleEffectWidget() = default;

void SingleEffectWidget::set_unit_and_slot(int unit, int slot)
{
    m_slot = slot;
    ui->_toggleButton->set_deck_and_value(unit, slot, false);
    ui->_fxTitleAndSelect->set_deck_and_value(unit, slot, false);
    // The form's text is written for slot 1; with slot 3 the parameter's name becomes
    // "%peffect3_param1".
    ui->_effect_value->replace_text(QStringLiteral("%peffect1_param1"),
                                    QStringLiteral("%peffect") + QString::number(slot) + QStringLiteral("_param1"));
    ui->_effectPot->set_value_extra(slot);
    ui->_doubleSlider->set_value_extra(slot);
    // The effect's name, which the button's list shows, is white under the pointer and grey otherwise.
    if (ButtonViewComboBox *list = ui->_fxTitleAndSelect->picker()) {
        // Appended rather than set, so the list keeps the rules it already has.
        list->box()->setStyleSheet(list->box()->styleSheet()
                                   + QStringLiteral("QComboBox{color:#b3b3b3;}QComboBox:hover{color:#ffffff;}"));
    }
}

// Draws nothing itself; the child elements still paint.
void SingleEffectWidget::paintEvent(QPaintEvent *)
{
}

} // namespace dj::view
