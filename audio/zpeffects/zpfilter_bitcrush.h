#pragma once

#include "audio/zpeffects/zpfilter_passthrough.h"

namespace dj::audio {

class ZPFilterBitCrush : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterBitCrush(float rate, int channels);
    explicit ZPFilterBitCrush(ZPFilterBitCrush &source);
    int GetTypeId() const override { return 0; }
};

} // namespace dj::audio
