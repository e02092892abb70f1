#include "settings/general/settings_deck.h"

namespace dj {

settingsDeck::settingsDeck(QWidget *parent)
    : settings_panel(SETTINGS_DECK, parent)
{
}

} // namespace dj
