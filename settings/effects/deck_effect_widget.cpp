/*
 * Holds one row's command, curve and off behaviour and turns them into a DeckEffectConfig and
 * back. The command and the off behaviour live in the form's widgets, the curve in m_points. User
 * edits, a saved curve included, go through reportChange, which sends the whole entry; m_loading
 * silences it while setConfig fills the row.
 */
#include "settings/effects/deck_effect_widget.h"

#include "audio/zpeffects/curve_editor.h"
#include "common/ui_actions.h"
#include "view/popups/super_view.h"

#include "ui_deck_effect_widget.h"

#include <QPointer>

namespace {

// The default curve, on which the control value equals the amount.
const QVector<QPointF> kStraightCurve = {QPointF(0.0, 0.0), QPointF(1.0, 1.0)};

} // namespace

const QVector<int> &DeckEffectWidget::commands()
{
    static const QVector<int> list = {dj::UI_KEY, dj::UI_LEVEL, dj::UI_CROSSFADER,
                                      dj::UI_BASS, dj::UI_MEDIUM, dj::UI_HIGH};
    return list;
}

DeckEffectWidget::DeckEffectWidget(QWidget *parent)
    : QWidget(parent)
    , m_form(new Ui::DeckEffectWidget)
    , m_points(kStraightCurve)
{
    m_form->setupUi(this);
    // The box is filled before its signal is connected, so the first entry becoming current is not
    // reported.
    for (int command : commands())
        m_form->_commandComboBox->addItem(dj::common::uiActionKeyword(command), command);
    dj::view::SuperView::attachTo(m_form->_commandComboBox);

    connect(m_form->_intervalsButton, &QPushButton::clicked, this, &DeckEffectWidget::showIntervalWindow);
    connect(m_form->_removePushButton, &QPushButton::clicked, this, [this] {
        if (!m_loading)
            emit removeDeckEffect();
    });
    connect(m_form->_commandComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeckEffectWidget::reportChange);
    connect(m_form->_snapToCenterRadioButton, &QRadioButton::clicked, this, &DeckEffectWidget::reportChange);
    connect(m_form->_doNothingRadioButton, &QRadioButton::clicked, this, &DeckEffectWidget::reportChange);
}

DeckEffectWidget::~DeckEffectWidget()
{
    // Null unless the row goes while the editor is still running, and deleting null does nothing.
    delete m_intervalWindow;
    delete m_form;
}

dj::DeckEffectConfig DeckEffectWidget::config() const
{
    dj::DeckEffectConfig config;
    config.action = m_form->_commandComboBox->currentIndex() < 0 ? 0 : m_form->_commandComboBox->currentData().toInt();
    config.curve = m_points;
    const bool doNothing = m_form->_doNothingRadioButton->isChecked();
    // Gives 1 only with "do nothing" checked and "snap to center" unchecked; the other states,
    // neither checked included, give 0.
    config.option = doNothing && !m_form->_snapToCenterRadioButton->isChecked() ? 1 : 0;
    return config;
}

void DeckEffectWidget::setConfig(const dj::DeckEffectConfig &config)
{
    m_loading = true;
    const int index = m_form->_commandComboBox->findData(config.action);
    // Command and curve change together, so that a curve meant for an unknown command is not
    // paired with the one shown.
    if (index >= 0) {
        m_form->_commandComboBox->setCurrentIndex(index);
        m_points = config.curve;
    }
    if (config.option == 0)
        m_form->_snapToCenterRadioButton->setChecked(true);
    else if (config.option == 1)
        m_form->_doNothingRadioButton->setChecked(true);
    m_loading = false;
}

void DeckEffectWidget::showIntervalWindow()
{
    delete m_intervalWindow;
    // The editor needs a curve to start from, and an entry may have brought an empty one.
    if (m_points.isEmpty())
        m_points = kStraightCurve;
    m_intervalWindow = new dj::audio::IntermediatePointsWidget(this, m_points, 0.0f, 1.0f);
    connect(m_intervalWindow, &dj::audio::IntermediatePointsWidget::pointsSaved, this,
            &DeckEffectWidget::intervalWindowResults);
    // exec runs an event loop of its own, in which this row can be deleted; self then turns null,
    // and no member may be touched.
    const QPointer<DeckEffectWidget> self(this);
    m_intervalWindow->exec();
    // The row may have gone while the editor ran; its destructor took the editor then.
    if (!self)
        return;
    delete m_intervalWindow;
    m_intervalWindow = nullptr;
}

void DeckEffectWidget::intervalWindowResults(QVector<QPointF> points)
{
    m_points = points;
    reportChange();
}

void DeckEffectWidget::reportChange()
{
    if (!m_loading)
        emit deckEffectChanged(config());
}
