/*
 * Walks an object tree, children first, to wire its DJWidgets to a hub, and can then replay the
 * state held by the hub's router.
 */
#include "view/window/dj_widget.h"

#include "view/skin/property_router.h"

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

namespace {

void catchUp(QObject *root, PropertyRouter *router)
{
    for (QObject *child : root->children())
        catchUp(child, router);
    router->catchUp(root);
}

} // namespace

void connectLateSkinViews(QObject *root, QObject *hub)
{
    connectSkinViews(root, hub);
    // Without a router the views stay wired but receive no earlier state.
    if (PropertyRouter *router = PropertyRouter::of(hub))
        catchUp(root, router);
}

} // namespace dj::view
