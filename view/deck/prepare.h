#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class Prepare;
}

namespace dj::view {

class SvgView;

// Deck 1's single-deck preparation strip: the song position bar over five
// groups of controls (hot cues, beat grid, loop, beat jump, transport), each
// sending its action to deck 1.
class Prepare : public QWidget
{
    Q_OBJECT
public:
    explicit Prepare(QWidget *parent);
    ~Prepare() override;

    // The hot cue group, in which its pads are made.
    QWidget *hotCueGroup() const;
    // Places a hot cue pad in the hot cue group: row 1-2, column 0-3.
    void addHotCuePad(QWidget *pad, int row, int column);
    // A button of the strip by its object name, or nullptr.
    SvgView *button(const QString &name) const;

private:
    std::unique_ptr<Ui::Prepare> ui;
};

} // namespace dj::view
