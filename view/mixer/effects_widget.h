#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class EffectsWidget;
}

namespace dj::view {

// The panel of one effect unit (1 or 2): its image, its three effect slots,
// the unit's dry/wet knob, the macro amount knob with its on/off and range
// buttons, and the switches that assign the unit to decks 1-4 and the master.
// Every control is a skin element sending with the unit as channel; the
// assignment switches send with the deck (0 for the master) as channel and the
// unit as value.
class EffectsWidget : public QWidget
{
    Q_OBJECT
public:
    EffectsWidget(QWidget *parent, int unit);
    ~EffectsWidget() override;

    int unit() const { return m_unit; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<Ui::EffectsWidget> ui;
    const int m_unit;
};

} // namespace dj::view
