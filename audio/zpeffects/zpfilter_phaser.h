#pragma once

#include "audio/zpeffects/zpfilter_passthrough.h"

namespace dj::audio {

class ZPFilterPhaser : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterPhaser(float rate, int channels);
    explicit ZPFilterPhaser(ZPFilterPhaser &source);
    int GetTypeId() const override { return 5; }
};

} // namespace dj::audio
