#include "audio/zpeffects/zpfilterbase.h"

#include <QDebug>

namespace dj::audio {

// The filter classes join this table as they are built.
ZPFilterBase *ZPFilterBase::CreateFilterInstance(int id, float rate, int channels)
{
    Q_UNUSED(rate)
    Q_UNUSED(channels)
    qDebug() << "dj::audio::ZPFilterBase::CreateFilterInstance" << " error invalid id" << id;
    return nullptr;
}

ZPFilterBase *ZPFilterBase::DuplicateFilterInstance(ZPFilterBase *filter)
{
    qDebug() << "dj::audio::ZPFilterBase::DuplicateFilterInstance" << " error invalid id"
             << (filter ? filter->GetTypeId() : -1);
    return nullptr;
}

} // namespace dj::audio
