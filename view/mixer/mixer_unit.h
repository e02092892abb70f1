#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class MixerUnit;
}

namespace dj::view {

// One channel strip of the mixer, serving one deck: link buttons and deck
// number, gain, equaliser and filter knobs with their buttons (the band-pass
// part), and the headphone cue button, level meter and volume fader (the
// volume part). Its controls are skin elements that send and show their deck;
// the strip only builds them and lets the main window rearrange it.
class MixerUnit : public QWidget
{
    Q_OBJECT
public:
    MixerUnit(QWidget *parent, int deck);
    ~MixerUnit() override;

    int deck() const { return m_deck; }
    // The volume part (cue button, meter, fader) serves this deck instead.
    void set_volume_deck(int deck);
    void show_band_pass(bool on);
    void show_volume(bool on);
    // Shows the link button facing the strip's partner (strips 1 and 4 the
    // left one, 2 and 3 the right one), or hides both.
    void show_link_buttons(bool on);
    // On a short screen the gain, equaliser and filter knobs are drawn
    // smaller, so that the strip asks for less height.
    void set_compact_knobs(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<Ui::MixerUnit> ui;
    const int m_deck;
};

} // namespace dj::view
