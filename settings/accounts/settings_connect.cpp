#include "settings/accounts/settings_connect.h"

namespace dj {

settings_connect::settings_connect(QWidget *parent)
    : settings_panel(SETTINGS_CONNECT, parent)
{
}

bool settings_connect::receiveOAuthRedirect(const QString &)
{
    return false;
}

} // namespace dj
