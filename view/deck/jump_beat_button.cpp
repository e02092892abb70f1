/*
 * Lays two small arrows over a button and hides the one that does not match the jump direction;
 * both are made, so either accessor returns a widget on either kind of pad.
 */
#include "view/deck/jump_beat_button.h"

#include "view/catalogue/button_elements.h"

#include <QHBoxLayout>

namespace dj::view {

struct JumpBeatButton::Form
{
    explicit Form(QWidget *pad)
    {
        auto *row = new QHBoxLayout(pad);
        row->setObjectName(QStringLiteral("horizontalLayout"));
        row->setSpacing(0);
        row->setContentsMargins(5, 0, 5, 0);
        leftImage = new arrow_to_right(pad);
        leftImage->setObjectName(QStringLiteral("_leftImage"));
        leftImage->setMaximumSize(7, 7);
        // This empty widget takes the width left over by the arrows, which are held to 7 pixels,
        // and so keeps the shown arrow at its edge.
        auto *middle = new QWidget(pad);
        middle->setObjectName(QStringLiteral("widget_2"));
        rightImage = new arrow_to_left(pad);
        rightImage->setObjectName(QStringLiteral("_rightImage"));
        rightImage->setMaximumSize(7, 7);
        row->addWidget(leftImage);
        row->addWidget(middle);
        row->addWidget(rightImage);
    }

    // Named after their place in the row, not their direction: leftImage is an arrow_to_right.
    button_view *leftImage;
    button_view *rightImage;
};

JumpBeatButton::JumpBeatButton(QWidget *parent, const QString &definition, bool forward)
    : button_view(parent, definition)
    , m_form(new Form(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("JumpBeatButton"));
    button_view *shown = forward ? m_form->leftImage : m_form->rightImage;
    (forward ? m_form->rightImage : m_form->leftImage)->hide();
    shown->set_link(mirror_link());
}

JumpBeatButton::~JumpBeatButton()
{
    delete m_form;
}

button_view *JumpBeatButton::right_arrow() const
{
    return m_form->leftImage;
}

button_view *JumpBeatButton::left_arrow() const
{
    return m_form->rightImage;
}

} // namespace dj::view
