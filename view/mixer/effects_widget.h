#pragma once

#include <QWidget>

namespace dj::view {

// The panel of one effect unit (1 or 2): its image, its three effect slots
// (effect name and selector, parameter knob, on/off button), the unit's
// dry/wet knob and the switches that assign the unit to decks 1-4 and the
// master. Every control is a skin element sending with the unit as channel;
// the assignment switches send with the deck as channel and the unit as value.
class EffectsWidget : public QWidget
{
    Q_OBJECT
public:
    EffectsWidget(QWidget *parent, int unit);

    int unit() const { return m_unit; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const int m_unit;
};

} // namespace dj::view
