#pragma once

#include <QWidget>

#include <vector>

namespace dj::view {

// One element class of a catalogue, as tools and tests see it: the class
// name, the fixed string (definition or image name) it hands its view, and a
// way to build one.
struct CatalogueElement
{
    const char *name;
    const char *definition;
    QWidget *(*create)(QWidget *parent);
};

using Catalogue = std::vector<CatalogueElement>;

} // namespace dj::view

// The catalogues are each written once, as a list of rows X(element, "fixed
// string") or, where some elements have a construction step run right after
// the family constructor, X(element, "fixed string", step). These turn a list
// into the element classes, their constructors and the catalogue's entries.
// An element adds nothing to its family but its fixed string and its step.
#define QUAVEX_CATALOGUE_CLASS(Family, element)                                                                        \
    class element : public Family                                                                                      \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit element(QWidget *parent);                                                                             \
    };

#define QUAVEX_CATALOGUE_CONSTRUCTOR(Family, element, text, step)                                                      \
    element::element(QWidget *parent)                                                                                  \
        : Family(parent, QStringLiteral(text))                                                                         \
    {                                                                                                                  \
        step(this);                                                                                                    \
    }

#define QUAVEX_CATALOGUE_PLAIN_CONSTRUCTOR(Family, element, text)                                                      \
    element::element(QWidget *parent)                                                                                  \
        : Family(parent, QStringLiteral(text))                                                                         \
    {                                                                                                                  \
    }

// The entry of a row; a step column is left out.
#define QUAVEX_CATALOGUE_ENTRY(element, text, ...)                                                                     \
    CatalogueElement{#element, text, [](QWidget *parent) -> QWidget * { return new element(parent); }},

// Defines `const Catalogue &function()`, which lists the elements of LIST.
#define QUAVEX_CATALOGUE_LISTING(function, LIST)                                                                       \
    const Catalogue &function()                                                                                        \
    {                                                                                                                  \
        static const Catalogue elements = {LIST(QUAVEX_CATALOGUE_ENTRY)};                                              \
        return elements;                                                                                               \
    }
