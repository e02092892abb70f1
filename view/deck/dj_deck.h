#pragma once

#include "view/dropzones/dropzone_view.h"

#include <QString>

#include <array>

namespace Ui {
class DJDeck;
}

namespace dj::view {

class LatePart;
class Prepare;

// The panel of one deck: a heading with title, artist, tempo, time, cover,
// key, master and sync buttons, phrase meter and deck-mode selector, over a
// body that shows the deck's mode: the track player (overview bar, performance
// pads, loops, transport, jog wheel and pitch fader), the sampler, or the live
// input. Every control is a skin element sending and showing the panel's deck;
// the panel itself is the drop zone that loads a dropped track into the deck.
// Deck 1 also carries the preparation strip of the window's "Prepare" layout.
// The performance pages' pads are made when their page first shows, and the
// preparation strip when the panel first goes into preparation mode.
class DJDeck : public dropzone_view
{
    Q_OBJECT
public:
    DJDeck(QWidget *parent, int deck);
    ~DJDeck() override;

    // 0 track player, 1 sampler, 2 external source.
    int deck_mode = 0;
    int performance_tab = 3;

    void set_deck_mode(int mode);
    void set_performance_tab(int tab);
    void show_grid_edit(bool on);
    void show_alternate_part(bool autoLoop);
    void set_sampler_pages(int currentPage, int pageCount);
    int sampler_page_count() const;
    // The loaded track's locator, which a drag started on the heading carries.
    void set_length_text(const QString &text);
    QString length_text() const;
    // Narrow window: the small master and sync buttons.
    void set_compact(bool narrow);
    // Deck 1 in the window's preparation layout.
    void set_prepare_mode(bool on);
    bool prepare_mode() const { return m_prepareMode; }
    void show_deck_controls(bool on);
    // The row of the whole-track overview under the heading; a short window
    // does without it (the waveform views still show the track).
    void show_track_overview(bool on);
    // True while the heading shows the remaining time rather than the elapsed.
    bool showing_remaining() const { return show_remaining; }
    // Deck 1's preparation strip once the panel was in preparation mode;
    // nullptr before and for the other decks.
    Prepare *prepare_view() const { return prepare; }

    void connect_to_view(QObject *view) override;

signals:
    void previousClicked();
    void nextClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void hide_track_times(bool hide);
    void show_sampler_page_buttons(int pageCount);
    void toggle_time_display();

    void make_prepare();

    Ui::DJDeck *ui;
    Prepare *prepare = nullptr;
    // The performance pages, and deck 1's preparation strip.
    std::array<LatePart *, 4> m_pages{};
    LatePart *m_preparePart = nullptr;
    bool show_remaining = true;
    bool m_prepareMode = false;
};

} // namespace dj::view
