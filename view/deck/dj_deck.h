#pragma once

#include "view/dropzones/dropzone_view.h"

#include <QString>

class QStackedWidget;

namespace dj::view {

class button_view;

// The panel of one deck: a heading with cover, title, artist, tempo, key,
// deck-mode selector, master and sync buttons, over a body that shows the
// deck's mode: the track player (overview bar, transport, loops, jog wheel
// and pitch fader), the sampler, or the live input. Every control is a skin
// element sending and showing the panel's deck; the panel itself is the drop
// zone that loads a dropped track into the deck.
class DJDeck : public dropzone_view
{
    Q_OBJECT
public:
    DJDeck(QWidget *parent, int deck);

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
    bool prepare_mode() const;
    void show_deck_controls(bool on);

signals:
    void previousClicked();
    void nextClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStackedWidget *m_body;
    QWidget *m_trackControls;
    QWidget *m_samplerWidget;
    QWidget *m_externalSourceImage;
    button_view *m_masterBig;
    button_view *m_syncBig;
    button_view *m_masterSmall;
    button_view *m_syncSmall;
    QString m_trackText;
    int m_pageCount = 1;
    bool m_prepare = false;
};

} // namespace dj::view
