#pragma once

#include <functional>

// The first-run tour. What exists of it so far: its search for the sound
// card of a connected controller, which the about page's audio reset uses.
class EasyStart
{
public:
    // The index, in the program's output device list, of the sound card that
    // belongs to a detected controller, or -1. refreshDeviceList enumerates
    // that list again (the audio page's refresh, under the page's lock)
    // before the search.
    static int controllerSoundCardIndex(const std::function<void()> &refreshDeviceList);
};
