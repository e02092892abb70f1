/*
 * Wraps a combo box and passes on its index changes as two signals, by index and by text, each
 * with a flag for user changes. The setters raise m_programChange while they change the box, and
 * relay, which runs inside that change, reads it.
 */
#include "view/popups/button_view_combo_box.h"

#include "view/popups/custom_popup_box.h"

#include <QScopedValueRollback>

namespace dj::view {

ButtonViewComboBox::ButtonViewComboBox(const QString &svgPath, QWidget *owner, int action, qint64 offsets,
                                       bool checkMarks)
    : QObject(owner)
    , m_box(svgPath.isEmpty() ? new SuperBox(owner, action, offsets, checkMarks)
                              : new CustomPopupBox(svgPath, owner, action, checkMarks))
{
    connect(m_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ButtonViewComboBox::relay);
}

SuperBox *ButtonViewComboBox::box() const
{
    return m_box;
}

void ButtonViewComboBox::relay(int index)
{
    const bool signalsEnabled = !m_programChange;
    // The text of the row the box moved to, read before any listener changes the box again.
    const QString text = m_box->itemText(index);
    emit currentIndexChanged(index, signalsEnabled);
    emit currentIndexChanged(text, signalsEnabled);
}

void ButtonViewComboBox::setCurrentIndex(int index)
{
    // Without a real change the box would stay silent, so the flag is not raised at all.
    if (index == m_box->currentIndex())
        return;
    // Restores the former value rather than false, so a listener that calls a setter from within a
    // change does not end the outer one's mark early.
    QScopedValueRollback<bool> program(m_programChange, true);
    m_box->setCurrentIndex(index);
}

void ButtonViewComboBox::setCurrentText(const QString &text)
{
    if (text == m_box->currentText())
        return;
    QScopedValueRollback<bool> program(m_programChange, true);
    m_box->setCurrentText(text);
}

} // namespace dj::view
