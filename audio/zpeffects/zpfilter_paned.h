#pragma once

#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_slots.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace dj::audio {

// A later filter with its settings pane. `Form` is the generated form: its
// kRowCount parameter rows in `params`, "_filterEnabledGroupBox" and
// "_resetFilterPushButton", built by setupUi. The template filter builds and
// owns the pane; copies share it (sharePaneOf in their copy constructor) and
// every filter sharing it is connected to it, so one pane drives them all.
template <typename Form>
class ZPPaneFilter : public ZPFilterSlots
{
public:
    ~ZPPaneFilter() override
    {
        if (!isCopy())
            m_pane.release();
    }

    // Built once by the template: filled from the filter, its reset button hidden, connected.
    QWidget *CreateSettingsPane(QWidget *parent) override
    {
        if (!m_pane.needsBuild(isCopy()))
            return m_pane.widget();
        m_pane.build(parent);
        m_pane.form()->_resetFilterPushButton->hide();
        updateSettingsPane();
        connectSettingsPane();
        m_pane.connectCopies();
        return m_pane.widget();
    }

    // Shows this filter in the pane: the enabled box, each row's range, sweep,
    // value, curve and label, the mapping boxes and the filter's own controls.
    // The controls send nothing meanwhile.
    void updateSettingsPane()
    {
        if (!m_pane.reachable())
            return;
        Form &form = *m_pane.form();
        const PaneFillGuard quiet(m_pane.widget());
        form._filterEnabledGroupBox->setChecked(!QueryUnit());
        for (int r = 0; r < Form::kRowCount; ++r) {
            const int index = paramOfSlot(slotOfRow(r));
            const FilterParamRow live = paramRow(index);
            const FilterParamRow &full = defaultRow(index);
            const float value = GetParam(index);
            form.params[r].slider->setValues(full.min, full.max, live.min, live.max, value, curve(index));
            form.params[r].valueLabel->setText(paneValueText(value));
        }
        for (int k = 1; k <= 6; ++k) {
            for (int param : getMappedParams(k - 1)) {
                const int r = rowOfParam(param - 1);
                if (r >= 0)
                    form.params[r].uidComboBox->setCurrentIndex(k);
            }
        }
        fillOwnControls(form);
    }

    // Connects the pane's controls to this filter's slots.
    void connectSettingsPane()
    {
        const Form &form = *m_pane.form();
        for (int r = 0; r < Form::kRowCount; ++r)
            connectParamRow(form.params[r], slotOfRow(r), this);
        connect(form._filterEnabledGroupBox, SIGNAL(toggled(bool)), this, SLOT(receiveEnableFilter(bool)));
        connect(form._resetFilterPushButton, SIGNAL(clicked(bool)), this, SLOT(receiveResetFilter(bool)));
        connectOwnControls(form);
    }

    // The shared pane's form and widget; null before the template built it.
    Form *paneForm() const { return m_pane.exists() ? m_pane.form() : nullptr; }
    QWidget *paneWidget() const { return m_pane.widget(); }

protected:
    explicit ZPPaneFilter(Processing processing) : ZPFilterSlots(processing) {}

    // A copy's step: share the source's pane and connect to it (now, or when it is built).
    void sharePaneOf(ZPPaneFilter &source)
    {
        m_pane.shareFrom(source.m_pane, [this] { connectSettingsPane(); });
    }
    // True on the pane's thread while the pane exists.
    bool paneReachable() const { return m_pane.reachable(); }

    // The filter's own controls: filled from the filter, connected to its own slots.
    virtual void fillOwnControls(Form &) {}
    virtual void connectOwnControls(const Form &) {}
    // The slot number of pane row r (its widgets carry it in their names).
    virtual int slotOfRow(int row) const { return row + 1; }

    QLabel *reachableValueLabel(int index) const override
    {
        const int r = rowOfParam(index);
        return r >= 0 && m_pane.reachable() ? m_pane.form()->params[r].valueLabel : nullptr;
    }

private:
    int rowOfParam(int index) const
    {
        for (int r = 0; r < Form::kRowCount; ++r) {
            if (paramOfSlot(slotOfRow(r)) == index)
                return r;
        }
        return -1;
    }

    FilterPane<Form> m_pane;
};

} // namespace dj::audio
