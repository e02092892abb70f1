#pragma once

#include <QSizePolicy>
#include <QWidget>

namespace dj::view {

// An element of a panel at the fixed size the panel gives it.
template<class Element>
Element *sizedElement(QWidget *parent, int width, int height)
{
    auto *element = new Element(parent);
    element->setFixedSize(width, height);
    element->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return element;
}

} // namespace dj::view
