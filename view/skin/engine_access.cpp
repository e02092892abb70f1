#include "view/skin/engine_access.h"

#include "audio/engine/bass_control.h"

#include <QPointer>

namespace dj::view {

namespace {

QPointer<QObject> &installed()
{
    static QPointer<QObject> engine;
    return engine;
}

} // namespace

QObject *engineObject()
{
    if (QObject *engine = installed().data())
        return engine;
    return audio::BassControl::instance();
}

void setEngineObject(QObject *engine)
{
    installed() = engine;
}

} // namespace dj::view
