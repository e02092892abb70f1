/*
 * Turns numeric filter type ids into filter objects: one switch builds a new filter from a rate
 * and a channel count, the other picks the class for copying an existing filter by its
 * GetTypeId(). Both hand back a raw pointer from new that the caller has to take over, or null
 * with a debug message. The two switches have to list the same ids, since an id found only in the
 * first could be created but not duplicated.
 */
#include "audio/zpeffects/mfilter_dynamics.h"
#include "audio/zpeffects/mfilter_gater.h"
#include "audio/zpeffects/zpfilter_agc.h"
#include "audio/zpeffects/zpfilter_bitcrush.h"
#include "audio/zpeffects/zpfilter_chorusflanger.h"
#include "audio/zpeffects/zpfilter_delay.h"
#include "audio/zpeffects/zpfilter_dynamics.h"
#include "audio/zpeffects/zpfilter_looproll.h"
#include "audio/zpeffects/zpfilter_noise.h"
#include "audio/zpeffects/zpfilter_parameq.h"
#include "audio/zpeffects/zpfilter_phaser.h"
#include "audio/zpeffects/zpfilter_resonance.h"
#include "audio/zpeffects/zpfilter_reverb.h"
#include "audio/zpeffects/zpfilter_wahwah.h"

#include <QDebug>

namespace dj::audio {

namespace {

// A copy through the class's copy constructor; null when the filter is not of that class.
template <typename Filter>
ZPFilterBase *copyOf(ZPFilterBase *filter)
{
    // The cast checks the real class, so an id that does not fit the object gives null rather than
    // a wrong copy. The source stays non-const because copy constructors such as ZPFilterDelay's
    // take it that way.
    auto *source = qobject_cast<Filter *>(filter);
    return source ? new Filter(*source) : nullptr;
}

} // namespace

ZPFilterBase *ZPFilterBase::CreateFilterInstance(int id, float rate, int channels)
{
    switch (id) {
    case 0:
        return new ZPFilterBitCrush(rate, channels);
    case 1:
        return new ZPFilterChorusFlanger(rate, channels);
    case 2:
        return new ZPFilterDelay(rate, channels);
    case 3:
        return new ZPFilterDynamics(rate, channels);
    case 4:
        return new ZPFilterPramEQ(rate, channels);
    case 5:
        return new ZPFilterPhaser(rate, channels);
    case 6:
    case 7:
        // Both ids share one class and the last argument tells them apart: 6 gives 0 and 7 gives
        // 1.
        return new ZPFilterResonance(rate, channels, id - 6);
    case 8:
    case 9:
    case 10:
    case 11:
        // Ids 8 to 11 become 0 to 3, so id 10 builds a reverb with 2.
        return new ZPFilterReverb(rate, channels, id - 8);
    case 12:
        return new ZPFilterAGC(rate, channels);
    case 13:
        return new ZPFilterWahWah(rate, channels);
    case 14:
        return new ZPFilterLoopRoll(rate, channels);
    case 15:
        return new MFilterGater(rate, channels);
    case 16:
        return new MFilterNoise(rate, channels);
    case 18:
        return new MFilterDynamics(rate, channels);
    // Id 17 has no case and ends here like any other unlisted id.
    default:
        qDebug() << "dj::audio::ZPFilterBase::CreateFilterInstance" << " error invalid id" << id;
        return nullptr;
    }
}

ZPFilterBase *ZPFilterBase::DuplicateFilterInstance(ZPFilterBase *filter)
{
    ZPFilterBase *copy = nullptr;
    // A null filter is switched on as -1, which has no case, so it ends in the message and a null
    // result.
    switch (filter ? filter->GetTypeId() : -1) {
    case 0:
        copy = copyOf<ZPFilterBitCrush>(filter);
        break;
    case 1:
        copy = copyOf<ZPFilterChorusFlanger>(filter);
        break;
    case 2:
        copy = copyOf<ZPFilterDelay>(filter);
        break;
    case 3:
        copy = copyOf<ZPFilterDynamics>(filter);
        break;
    case 4:
        copy = copyOf<ZPFilterPramEQ>(filter);
        break;
    case 5:
        copy = copyOf<ZPFilterPhaser>(filter);
        break;
    case 6:
    case 7:
        copy = copyOf<ZPFilterResonance>(filter);
        break;
    case 8:
    case 9:
    case 10:
    case 11:
        copy = copyOf<ZPFilterReverb>(filter);
        break;
    case 12:
        copy = copyOf<ZPFilterAGC>(filter);
        break;
    case 13:
        copy = copyOf<ZPFilterWahWah>(filter);
        break;
    case 14:
        copy = copyOf<ZPFilterLoopRoll>(filter);
        break;
    case 15:
        copy = copyOf<MFilterGater>(filter);
        break;
    case 16:
        copy = copyOf<MFilterNoise>(filter);
        break;
    case 18:
        copy = copyOf<MFilterDynamics>(filter);
        break;
    default:
        break;
    }
    // Reached in two ways: no case matched the id, or copyOf found that the object is not of the
    // class its id stands for.
    if (copy == nullptr)
        qDebug() << "dj::audio::ZPFilterBase::DuplicateFilterInstance" << " error invalid id"
                 << (filter ? filter->GetTypeId() : -1);
    return copy;
}

} // namespace dj::audio
