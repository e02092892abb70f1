#pragma once

#include <QString>

#include <string>
#include <vector>

namespace dj::platform {

// The crash reporter's configuration, set once at start-up and kept until the
// rest of the program has gone: a crash may happen during teardown.
class MiniDmpSender
{
public:
    // Called with the kind of fault and two fault-specific values; true when
    // the callback has handled the report.
    using Callback = bool (*)(unsigned int code, void *first, void *second);

    MiniDmpSender(const QString &database, const QString &application, const std::wstring &version,
                  const wchar_t *extra, unsigned int flags);
    MiniDmpSender(const MiniDmpSender &) = delete;
    MiniDmpSender &operator=(const MiniDmpSender &) = delete;

    // Bytes kept back so that a report can still be written when memory runs out.
    void setGuardByteBufferSize(int bytes);
    void setDefaultUserName(const std::wstring &name);
    void setDefaultUserEmail(const std::wstring &email);
    void setDefaultUserDescription(const std::wstring &description);
    void setCallback(Callback callback);
    // A file to go with the report (a zero-terminated UTF-16 path).
    void sendAdditionalFile(const wchar_t *path);

    QString database() const { return m_database; }
    QString application() const { return m_application; }
    std::wstring version() const { return m_version; }
    unsigned int flags() const { return m_flags; }
    int guardByteBufferSize() const { return m_guardBytes; }
    std::wstring defaultUserDescription() const { return m_userDescription; }
    Callback callback() const { return m_callback; }
    const std::vector<std::wstring> &additionalFiles() const { return m_additionalFiles; }

private:
    const QString m_database;
    const QString m_application;
    const std::wstring m_version;
    const unsigned int m_flags;
    int m_guardBytes = 0;
    std::wstring m_userName;
    std::wstring m_userEmail;
    std::wstring m_userDescription;
    Callback m_callback = nullptr;
    std::vector<std::wstring> m_additionalFiles;
};

} // namespace dj::platform
