#include "view/mixer/effects_widget.h"

#include "view/catalogue/button_elements.h"
#include "view/catalogue/logo_elements.h"
#include "view/catalogue/slider_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/mixer/set_deck_recursive.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace dj::view {

namespace {

constexpr int kSlots = 3;

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

} // namespace

EffectsWidget::EffectsWidget(QWidget *parent, int unit)
    : QWidget(parent)
    , m_unit(unit)
{
    setObjectName(QStringLiteral("hEffectsRack"));
    setMinimumSize(0, 72);
    setMaximumSize(16777215, 72);
    setStyleSheet(QStringLiteral("QFrame\n{\ncolor: #000000;\n}"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(1);
    row->setContentsMargins(1, 1, 1, 1);

    auto *image = new fx_image(this);
    image->set_image(QStringLiteral("fx/fx") + QString::number(unit));
    image->setFixedSize(34, 44);
    row->addWidget(image);

    std::array<button_view *, kSlots> names{};
    std::array<button_view *, kSlots> switches{};
    std::array<slider_view *, kSlots> knobs{};
    for (int slot = 0; slot < kSlots; ++slot) {
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        names[size_t(slot)] = new effect_select_deck_text(this);
        names[size_t(slot)]->setFixedHeight(22);
        column->addWidget(names[size_t(slot)]);
        auto *controls = new QHBoxLayout;
        knobs[size_t(slot)] = new deck_effect_slider(this);
        knobs[size_t(slot)]->setFixedSize(28, 32);
        switches[size_t(slot)] = new effect_toggle_button(this);
        controls->addStretch(1);
        controls->addWidget(knobs[size_t(slot)]);
        controls->addWidget(switches[size_t(slot)], 0, Qt::AlignTop);
        controls->addStretch(1);
        column->addLayout(controls);
        row->addLayout(column, 1);
        row->addWidget(separator(this));
    }

    auto *dryWet = new QVBoxLayout;
    dryWet->setSpacing(3);
    auto *dryWetLabel = new dry_wet_text(this);
    dryWetLabel->setFixedHeight(22);
    dryWet->addWidget(dryWetLabel);
    auto *wetness = new bank_wetness_slider(this);
    wetness->setFixedSize(28, 32);
    dryWet->addWidget(wetness, 0, Qt::AlignHCenter);
    row->addLayout(dryWet, 1);
    row->addWidget(separator(this));

    auto *assignment = new QVBoxLayout;
    assignment->setContentsMargins(8, 4, 8, 4);
    auto *deckLabel = new textzone_effect_deck(this);
    deckLabel->setMinimumSize(40, 12);
    assignment->addWidget(deckLabel);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(1);
    const std::array<button_view *, 5> decks = {new fx_switch_deck1(this), new fx_switch_deck2(this),
                                                new fx_switch_deck3(this), new fx_switch_deck4(this),
                                                new fx_switch_deckM(this)};
    for (size_t i = 0; i < decks.size(); ++i) {
        // The master switch spans both columns.
        decks[i]->setFixedSize(i == 4 ? 32 : 15, 15);
        grid->addWidget(decks[i], int(i / 2), int(i % 2), 1, i == 4 ? 2 : 1, Qt::AlignHCenter);
    }
    assignment->addLayout(grid);
    row->addLayout(assignment);

    set_deck_recursive(this, unit);
    for (int slot = 0; slot < kSlots; ++slot) {
        names[size_t(slot)]->set_deck_and_value(unit, slot + 1, false);
        switches[size_t(slot)]->set_deck_and_value(unit, slot + 1, false);
        knobs[size_t(slot)]->set_value_extra(slot + 1);
    }
    // An assignment switch sends with its deck (0 for the master) and the unit as value.
    for (size_t i = 0; i < decks.size(); ++i)
        decks[i]->set_deck_and_value(i == 4 ? 0 : int(i + 1), unit, false);
}

void EffectsWidget::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0x1c, 0x1c, 0x1c));
}

} // namespace dj::view
