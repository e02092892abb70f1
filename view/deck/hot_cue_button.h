#pragma once

#include "view/buttons/button_view.h"

class QMenu;

namespace dj::view {

class hot_cue_delete;
class cue_position_text;
class visual_deck_cue_loop;

// One hot cue pad: a skin button that triggers hot cue N of its deck, with
// the cue's name (renamable in place), a delete button while the cue exists
// and a lamp while the cue is a saved loop. A right click on a set cue offers
// the saved loop, the name and the pad colour.
class HotCueButton : public button_view
{
    Q_OBJECT
public:
    HotCueButton(QWidget *parent, const QString &definition, int deck, int cueNumber);
    ~HotCueButton() override;

    int cue_number() const { return m_cueNumber; }
    hot_cue_delete *delete_button() const;
    cue_position_text *name_zone() const;
    // The pad's menu as it would open now; nullptr for a cue that is not set.
    // The caller owns it.
    QMenu *build_menu();

public slots:
    void renameCue(QString name);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Form;
    void sendForCue(UIActionEnum action, const control_value &value);

    Form *m_form;
    int m_deck;
    int m_cueNumber;
};

} // namespace dj::view
