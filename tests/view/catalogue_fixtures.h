#pragma once

#include "view/catalogue/browser_elements.h"
#include "view/catalogue/button_elements.h"
#include "view/catalogue/catalogue_element.h"
#include "view/catalogue/logo_elements.h"
#include "view/catalogue/slider_elements.h"
#include "view/catalogue/songpos_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/catalogue/visual_elements.h"
#include "view/skin/skin_definition.h"

#include <QSize>
#include <QSvgRenderer>
#include <QString>
#include <QStringList>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace dj::test {

struct CatalogueFamily
{
    const char *title;
    const view::Catalogue *elements;
};

// Every catalogue of element classes; a new family joins with one line here.
inline std::vector<CatalogueFamily> allCatalogues()
{
    return {
        {"Buttons", &view::buttonElements()},
        {"Sliders", &view::sliderElements()},
        {"Text zones", &view::textzoneElements()},
        {"Logos", &view::logoElements()},
        {"Browser", &view::browserElements()},
        {"Visuals", &view::visualElements()},
        {"Song positions", &view::songposElements()},
    };
}

inline const view::CatalogueElement &catalogueElement(const view::Catalogue &catalogue, const char *name)
{
    for (const view::CatalogueElement &element : catalogue) {
        if (std::strcmp(element.name, name) == 0)
            return element;
    }
    throw std::invalid_argument(name);
}

// The element of that name in whichever catalogue lists it.
inline const view::CatalogueElement &catalogueElement(const char *name)
{
    for (const CatalogueFamily &family : allCatalogues()) {
        for (const view::CatalogueElement &element : *family.elements) {
            if (std::strcmp(element.name, name) == 0)
                return element;
        }
    }
    throw std::invalid_argument(name);
}

// The definitions the deck panel gives its two elements that start empty.
inline QStringList deckPanelDefinitions()
{
    QStringList definitions;
    for (int deck = 1; deck <= 4; ++deck)
        definitions << QStringLiteral("deck/top/deck%1;%1;set_deck_mode;1;;;;;;;;").arg(deck);
    definitions << QStringLiteral("deck/arrow_loop;3;sampler_quantization_size;0;;;;;;;;");
    return definitions;
}

// The pictures the effect panels give their empty logo.
inline QStringList effectUnitPictures()
{
    return {QStringLiteral("fx/fx1"), QStringLiteral("fx/fx2")};
}

// Every skin image the button, slider and logo strings name, and the ones the
// panels give the elements that start without one.
inline QStringList catalogueImages()
{
    QStringList names = effectUnitPictures();
    QStringList buttonDefinitions = deckPanelDefinitions();
    for (const view::CatalogueElement &element : view::buttonElements())
        buttonDefinitions << QString::fromLatin1(element.definition);
    for (const QString &definition : buttonDefinitions) {
        const QString image = view::SkinDefinition(definition).text(0);
        if (!image.isEmpty() && !image.startsWith(QLatin1Char('#')))
            names << image;
    }
    for (const view::CatalogueElement &element : view::sliderElements()) {
        const view::SkinDefinition definition(QString::fromLatin1(element.definition));
        // A knob's second field counts frames; the others name the thumb.
        for (int field : {0, 1}) {
            if (!definition.text(field).isEmpty() && !definition.isNumber(field))
                names << definition.text(field);
        }
    }
    for (const view::CatalogueElement &element : view::logoElements()) {
        if (*element.definition)
            names << QString::fromLatin1(element.definition);
    }
    names.removeDuplicates();
    return names;
}

// The sizes the panels give elements whose own picture or design size does not
// fix theirs: text zones and flat or picker buttons laid out wider or taller.
struct PanelSize
{
    const char *element;
    QSize size;
};

inline const PanelSize kPanelSizes[] = {
    {"toggle_fx_panel", {30, 20}},
    {"toggle_mixer_panel", {54, 20}},
    {"toggle_recording_panel", {40, 20}},
    {"toggle_ableton_link", {54, 20}},
    {"filter_browse_button_mixer", {35, 11}},
    {"dry_wet_text", {60, 22}},
    {"effect_toggle_macro_fx_text", {90, 22}},
    {"show_efect_doubleslider", {13, 13}},
    {"effect_select_deck_text", {90, 22}},
    {"select_deck_mode", {29, 42}},
    {"pitch_range_deck", {38, 17}},
    {"sampler_number_of_samplers_deck", {36, 20}},
    {"sampler_quantization_select_deck", {12, 9}},
    {"sample_play_button", {60, 40}},
    {"title_master", {60, 14}},
    {"title_midi", {35, 14}},
    {"title_time", {50, 12}},
    {"level_text", {40, 14}},
    {"mixing_text", {50, 14}},
    {"record_text", {60, 14}},
    {"recording_time_text", {45, 14}},
    {"textzone_total_info", {220, 20}},
    {"textzone_mixer_deck_number", {50, 13}},
    {"textzone_effect_deck", {40, 12}},
    {"textzone_effect_value", {40, 16}},
    {"cue_position_text", {70, 15}},
    {"textzone_song_title_deck", {337, 23}},
    {"textzone_song_author_deck", {282, 22}},
    {"textzone_general_info_deck", {70, 21}},
    {"textzone_general_text_deck", {75, 16}},
    {"textzone_key_bend_deck", {25, 20}},
    {"textzone_bpm_deck_wheel", {51, 30}},
    {"textzone_bpm_subunits_deck_wheel", {31, 20}},
    {"textzone_pitch_percent_deck_wheel", {61, 16}},
    {"textzone_sample_page", {31, 12}},
    {"textzone_sample_vol", {30, 12}},
    {"main_browser", {960, 240}},
    {"progress_visual", {200, 15}},
    {"visual_level_mixer", {4, 110}},
    {"wheel_deck", {120, 120}},
    {"deck1_linear_songpos", {487, 24}},
};

// The size an element has in its panel: the panel's own size for it (a text
// zone at least its design size), else a picture's fixed size, a text zone's
// design size or a vector look's size.
inline QSize catalogueSize(const view::CatalogueElement &element, QWidget *built)
{
    for (const PanelSize &panel : kPanelSizes) {
        if (std::strcmp(panel.element, element.name) == 0)
            return built->inherits("dj::view::textzone_view") ? panel.size.expandedTo(built->sizeHint()) : panel.size;
    }
    const view::SkinDefinition definition(QString::fromLatin1(element.definition));
    if (built->minimumSize() == built->maximumSize() && !built->minimumSize().isEmpty())
        return built->minimumSize();
    if (built->sizeHint().isValid() && built->inherits("dj::view::textzone_view"))
        return built->sizeHint();
    if (built->inherits("dj::view::slider_view")) {
        const QString kind = definition.text(8);
        if (kind == QLatin1String("circle"))
            return QSize(28, 32);
        if (kind == QLatin1String("vertical_hidden"))
            return QSize(28, 101);
    }
    const QString image = definition.text(0);
    if (view::hasVectorImage(image))
        return QSvgRenderer(view::vectorImagePath(image)).defaultSize();
    return QSize(41, 22);
}

} // namespace dj::test
