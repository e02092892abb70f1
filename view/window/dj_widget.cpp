#include "view/window/dj_widget.h"

namespace dj::view {

DJWidget::DJWidget(QWidget *parent)
    : QWidget(parent)
{
}

void connectSkinViews(QObject *root, QObject *hub)
{
    for (QObject *child : root->children())
        connectSkinViews(child, hub);
    if (auto *view = qobject_cast<DJWidget *>(root))
        view->connect_to_view(hub);
}

} // namespace dj::view
