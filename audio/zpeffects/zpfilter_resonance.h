#pragma once

#include "audio/zpeffects/zpfilter_passthrough.h"

namespace dj::audio {

class ZPFilterResonance : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterResonance(float rate, int channels, int highPass);
    explicit ZPFilterResonance(ZPFilterResonance &source);
    int GetTypeId() const override { return m_highPass == 1 ? 7 : 6; }

private:
    const int m_highPass;
};

} // namespace dj::audio
