/*
 * Builds its radio buttons at run time, one for each text offered, and reads the choice back from
 * the checked one. Each button keeps its own id as a dynamic property, so no separate table has to
 * match the group's order.
 */
#include "settings/effects/select_effect_param_text.h"

#include "ui_select_effect_param_text.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace {

const char kParamIdProperty[] = "paramID";

} // namespace

SelectEffectParamText::SelectEffectParamText(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::SelectEffectParamText)
{
    m_form->setupUi(this);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // Checked from the start, so that a choice exists even if the caller marks no other option.
    addTextOption(tr("No text"), QString(), QString(), QLatin1String(kNoText), true);
    connect(m_form->_okButton, &QPushButton::released, this, &QDialog::accept);
    connect(m_form->_cancelButton, &QPushButton::released, this, &QDialog::reject);
}

SelectEffectParamText::~SelectEffectParamText()
{
    delete m_form;
}

void SelectEffectParamText::addTextOption(const QString &valueText, const QString &filterName,
                                          const QString &paramName, const QString &id, bool checked)
{
    auto *button = new QRadioButton(m_form->_textOptionsGroupBox);
    button->setText(filterName.isEmpty()
                        ? valueText
                        : QStringLiteral("Text: \"") + valueText + QStringLiteral("\" from filter ") + filterName
                            + QStringLiteral(" and parameter ") + paramName);
    button->setProperty(kParamIdProperty, id);
    m_group->addButton(button);
    // The button is already in the exclusive group, so checking it clears the earlier choice, "No
    // text" included.
    if (checked)
        button->setChecked(true);
    m_form->verticalLayout_2->addWidget(button);
}

QString SelectEffectParamText::selectedParamId() const
{
    QAbstractButton *checked = m_group->checkedButton();
    // Without a checked button the id is an empty string.
    return checked ? checked->property(kParamIdProperty).toString() : QString();
}
