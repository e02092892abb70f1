/*
 * Holds the settings for crash reports as plain members that other code reads back through the
 * getters. The constructor's fourth argument is accepted but not kept.
 */
#include "platform/crash_reporter.h"

namespace dj::platform {

MiniDmpSender::MiniDmpSender(const QString &database, const QString &application, const std::wstring &version,
                             const wchar_t *, unsigned int flags)
    : m_database(database)
    , m_application(application)
    , m_version(version)
    , m_flags(flags)
{
}

void MiniDmpSender::setGuardByteBufferSize(int bytes)
{
    m_guardBytes = bytes;
}

void MiniDmpSender::setDefaultUserName(const std::wstring &name)
{
    m_userName = name;
}

void MiniDmpSender::setDefaultUserEmail(const std::wstring &email)
{
    m_userEmail = email;
}

void MiniDmpSender::setDefaultUserDescription(const std::wstring &description)
{
    m_userDescription = description;
}

void MiniDmpSender::setCallback(Callback callback)
{
    m_callback = callback;
}

void MiniDmpSender::sendAdditionalFile(const wchar_t *path)
{
    // The text is copied into a std::wstring, so the caller may free its buffer afterwards; path
    // must not be null.
    m_additionalFiles.emplace_back(path);
}

} // namespace dj::platform
