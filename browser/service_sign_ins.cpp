/*
 * Keeps one process-wide probe behind a mutex and calls it afresh for each question, so no answer
 * is cached.
 */
#include "browser/service_sign_ins.h"

#include <mutex>

namespace dj::dbase {
namespace {

std::mutex probeLock;
ServiceSignInProbe installedProbe;

} // namespace

void setServiceSignInProbe(ServiceSignInProbe probe)
{
    std::lock_guard<std::mutex> lock(probeLock);
    installedProbe = std::move(probe);
}

ServiceSignIns serviceSignIns()
{
    // The probe runs as a copy outside the lock, so one that calls back into these functions
    // cannot deadlock.
    ServiceSignInProbe probe;
    {
        std::lock_guard<std::mutex> lock(probeLock);
        probe = installedProbe;
    }
    return probe ? probe() : ServiceSignIns();
}

} // namespace dj::dbase
