#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <array>

namespace dj {

// One deck of a layout: what plays on it and the text it loads at start.
struct deck_slot
{
    // 0 player, 1/2/3 sampler with 4/8/16 cells, 4 external.
    qint32 type = 0;
    QString load;
};

// The decks layout of a controller or of the skin.
struct decks_config
{
    QString name;
    // Index into decksModeWords; 2 is "4H".
    qint32 mode = 2;
    bool fx = true;
    bool mixer = true;
    bool rec = true;
    // Set once a "decks" element has been read into the record.
    bool fromFile = false;
    // Cleared when that element lacked a known "mode" word or one of the three
    // panel flags: a record cut short, or written by another version.
    bool complete = true;
    std::array<deck_slot, 4> deck;
};

// The words of the "mode" attribute, indexed by decks_config::mode.
extern const std::array<const char *, 7> decksModeWords;

// Fills the record from a "decks" element; a null element changes nothing.
void read_decks_config(decks_config &config, const QDomElement &element);

// Creates a "decks" element from the record and appends it to the parent.
void write_decks_config(const decks_config &config, QDomDocument &document, QDomNode parent);

} // namespace dj
