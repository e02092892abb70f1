#pragma once

#include "view/buttons/button_view.h"

namespace dj::view {

// A beat jump pad: a skin button that jumps its deck by a number of beats,
// with a small arrow, drawn like the pad, that shows the direction.
class JumpBeatButton : public button_view
{
    Q_OBJECT
public:
    JumpBeatButton(QWidget *parent, const QString &definition, bool forward);
    ~JumpBeatButton() override;

    // The arrow pointing right (shown on forward pads) and the one pointing left.
    button_view *right_arrow() const;
    button_view *left_arrow() const;

private:
    struct Form;
    Form *m_form;
};

} // namespace dj::view
