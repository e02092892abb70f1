#pragma once

#include "audio/zpeffects/zpfilter_passthrough.h"

namespace dj::audio {

class ZPFilterChorusFlanger : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterChorusFlanger(float rate, int channels);
    explicit ZPFilterChorusFlanger(ZPFilterChorusFlanger &source);
    int GetTypeId() const override { return 1; }
};

} // namespace dj::audio
