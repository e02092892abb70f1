#pragma once

#include "audio/zpeffects/deck_effect_config.h"

#include <QPointF>
#include <QVector>
#include <QWidget>

namespace Ui {
class DeckEffectWidget;
}

namespace dj::audio {
class IntermediatePointsWidget;
}

// One deck command of a double effect on the effects page: the deck control
// the effect's amount drives, the curve from amount to control value, and
// whether the control snaps back to the curve's centre when the effect ends.
class DeckEffectWidget : public QWidget
{
    Q_OBJECT
public:
    // The deck controls a command may drive, in the order the box offers them.
    static const QVector<int> &commands();

    explicit DeckEffectWidget(QWidget *parent = nullptr);
    ~DeckEffectWidget() override;

    dj::DeckEffectConfig config() const;
    // Shows an entry without reporting it. A command the box does not offer
    // keeps the shown command and curve; the off behaviour still applies.
    void setConfig(const dj::DeckEffectConfig &config);

signals:
    void deckEffectChanged(dj::DeckEffectConfig config);
    void removeDeckEffect();

public slots:
    // Edits the curve in a modal curve editor.
    void showIntervalWindow();
    void intervalWindowResults(QVector<QPointF> points);

private:
    void reportChange();

    Ui::DeckEffectWidget *m_form;
    dj::audio::IntermediatePointsWidget *m_intervalWindow = nullptr;
    QVector<QPointF> m_points;
    bool m_loading = false;
};
