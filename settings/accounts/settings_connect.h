#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <QString>

namespace dj {

// The accounts page. For now without logins: redirect addresses are only
// accepted while a login of their service is pending, and none ever is yet.
class settings_connect : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_connect(QWidget *parent = nullptr);

    // Gives an OAuth redirect address to the pending login of its service;
    // false when no login of that service waits for one.
    bool receiveOAuthRedirect(const QString &address);
};

} // namespace dj
