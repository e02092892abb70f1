#pragma once

#include "audio/zpeffects/zpfilter_passthrough.h"

namespace dj::audio {

class ZPFilterDelay : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterDelay(float rate, int channels);
    explicit ZPFilterDelay(ZPFilterDelay &source);
    int GetTypeId() const override { return 2; }
};

} // namespace dj::audio
