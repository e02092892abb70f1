/*
 * Gives Beatsource a process-wide store manager of its own, separate from Beatport's.
 */
#pragma once

#include "online/store/beatport_manager.h"

class BeatsourceManager : public StoreStreamingSingleton<BeatsourceManager>
{
    Q_OBJECT
    friend class StoreStreamingSingleton<BeatsourceManager>;
    BeatsourceManager() = default;
};
