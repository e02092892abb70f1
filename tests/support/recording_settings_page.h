#pragma once

#include "common/settings_panel.h"

#include <QStringList>

#include <memory>

namespace dj::test {

// A settings page that writes every call of the page protocol into a shared
// log as "<name>:<operation>", so tests can check which pages were driven and
// in what order. Its check_settings answers as told.
class RecordingSettingsPage : public settings_panel
{
public:
    RecordingSettingsPage(int category, QString name, std::shared_ptr<QStringList> log, bool accepts = true)
        : settings_panel(category)
        , m_name(std::move(name))
        , m_log(std::move(log))
        , m_accepts(accepts)
    {
    }
    ~RecordingSettingsPage() override { record(QStringLiteral("deleted")); }

    void load_settings() override { record(QStringLiteral("load")); }
    void save_settings() override { record(QStringLiteral("save")); }
    bool check_settings() override
    {
        record(QStringLiteral("check"));
        return m_accepts;
    }
    void revert_settings() override { record(QStringLiteral("revert")); }
    void default_settings() override { record(QStringLiteral("default")); }
    void audio_property_changed(AUDIOEnum code, int channel, QVariant value) override
    {
        record(QStringLiteral("audio %1 %2 %3").arg(int(code)).arg(channel).arg(value.toString()));
    }

private:
    void record(const QString &operation) { m_log->append(m_name + QLatin1Char(':') + operation); }

    QString m_name;
    std::shared_ptr<QStringList> m_log;
    bool m_accepts;
};

} // namespace dj::test
