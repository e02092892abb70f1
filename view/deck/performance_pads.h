#pragma once

#include <array>

class QGridLayout;
class QWidget;

namespace dj::view {

class Prepare;

// Fills a deck panel's four performance pages (hot cue, loop roll, slicer,
// beat jump): on each page a row of four page selectors over eight pads, and,
// when the deck has a preparation strip, that strip's eight hot cue pads.
void build_performance_pads(QWidget *panel, int deck, const std::array<QGridLayout *, 4> &pages, Prepare *prepare);

// The loop roll pads' lengths in beats, as their values write them, and their labels.
extern const std::array<const char *, 8> loopRollValues;
extern const std::array<const char *, 8> loopRollLabels;

} // namespace dj::view
