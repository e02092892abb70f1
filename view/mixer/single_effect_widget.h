#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class SingleEffectWidget;
}

namespace dj::view {

// One effect slot of an effect unit: the effect's name and selector, the knob
// of its first parameter with the parameter's value, the slot's on/off button
// and the range of the parameter for the macro mode. It serves no unit until
// set_unit_and_slot.
class SingleEffectWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SingleEffectWidget(QWidget *parent);
    ~SingleEffectWidget() override;

    void set_unit_and_slot(int unit, int slot);
    int slot() const { return m_slot; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<Ui::SingleEffectWidget> ui;
    int m_slot = 0;
};

} // namespace dj::view
