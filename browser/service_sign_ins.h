#pragma once

#include <functional>

namespace dj::dbase {

// Which streaming accounts are signed in: the track table leaves the tracks of
// the others out of its library lists.
struct ServiceSignIns
{
    bool qobuz = false;
    bool beatport = false;
    bool beatsource = false;
};

// The streaming side answers through the probe it installs at start-up;
// without one no account is signed in.
using ServiceSignInProbe = std::function<ServiceSignIns()>;
void setServiceSignInProbe(ServiceSignInProbe probe);
ServiceSignIns serviceSignIns();

} // namespace dj::dbase
