#pragma once

#include <QWidget>

namespace dj::view {

// Base of every skin view and of the panels wired like them: the main window
// hands itself to connect_to_view once its panels are built, and panels
// retarget a view to another channel with set_deck.
class DJWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DJWidget(QWidget *parent);

    // Wires this view to the main window's hub (a GUIView).
    virtual void connect_to_view(QObject *view) = 0;
    // Makes this view serve another channel.
    virtual void set_deck(int channel) = 0;
};

// Calls connect_to_view(hub) on every DJWidget below root, depth first, a
// widget's children before the widget itself; root itself included.
void connectSkinViews(QObject *root, QObject *hub);

// connectSkinViews for views made after the engine reported: each is then
// handed the engine's current state as the hub's router keeps it.
void connectLateSkinViews(QObject *root, QObject *hub);

} // namespace dj::view
