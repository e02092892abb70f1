#pragma once

#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "view/window/dj_widget.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <array>

namespace dj::view {

class button_view;
class performance_sampler_cell;
class slider_view;

// The sampler deck of a deck panel's SAMPLER page: the deck's four sampler
// slots side by side, each with a volume strip on top and its four cells
// below. A cell's pad plays it; dropped audio files load into a cell, a
// dropped sample pack into the deck, a dropped deck heading turns that
// deck's loop into a sample. Every slot element acts on channel
// 1000 × deck + slot.
class performance_deck_samplers : public DJWidget
{
    Q_OBJECT
public:
    static constexpr int kSlots = 4;
    static constexpr int kCells = 4;

    performance_deck_samplers(int deck, QWidget *parent);
    ~performance_deck_samplers() override;

    // Builds the four slot widgets into the layout the panel's form gave.
    void create_slots();
    void connect_to_view(QObject *view) override;
    void set_deck(int deck) override;
    // The cells of the current page show; the count is kept within 1-4.
    void set_pages(int currentPage, int pageCount);
    int page_count() const { return m_pageCount; }
    int current_page() const { return m_currentPage; }
    // Cell 1-4 of slot 1-4; null before create_slots.
    performance_sampler_cell *cell(int slot, int cell) const;
    button_view *play_pad(int slot, int cell) const;

signals:
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Drags anywhere in the application, taken while the point lies on this deck.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;

private:
    struct Slot
    {
        QWidget *widget = nullptr;
        slider_view *volume = nullptr;
        std::array<performance_sampler_cell *, kCells> cells{};
        std::array<button_view *, kCells> pads{};
        std::array<button_view *, kCells> loops{};
    };
    int slotChannel(int slot) const { return 1000 * m_deck + slot; }
    void retarget();
    // The slot (0-3) and cell (0-3) under a point of this widget; -1s when none.
    std::pair<int, int> cellAt(const QPoint &point) const;
    // A drop at a global point of this deck: files into the cell under it, a
    // sample pack into the deck, a deck heading's loop into the cell.
    void handle_drop(QDropEvent *event, const QPoint &global);

    int m_deck;
    std::array<Slot, kSlots> m_slots;
    std::array<int, kSlots> m_currentCell{};
    QHash<QString, float> m_lengths;
    std::array<QStringList, kSlots> m_cellKeys;
    int m_pageCount = 1;
    int m_currentPage = 0;
};

// The sampler deck as the deck panel's form makes it.
class deckSampler : public performance_deck_samplers
{
    Q_OBJECT
public:
    explicit deckSampler(QWidget *parent);
};

} // namespace dj::view
