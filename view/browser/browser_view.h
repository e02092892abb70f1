#pragma once

#include "view/window/dj_widget.h"

#include <QFont>
#include <QString>

class QLineEdit;
class QTableView;

namespace dj::view {

// The library area of the main window: the library column, the tree pane and
// the track table with its search box, beside the side button bar. For now
// the panes are empty and the table shows its column heads without rows; the
// skin string gives the deck it loads to (0: the main window's browser), the
// panel font and the colour of the palette's bright text.
class browser_view : public DJWidget
{
    Q_OBJECT
public:
    // definition: "deck;font;colour", the deck read like any skin channel.
    browser_view(QWidget *parent, const QString &definition);

    int deck_number() const { return deck; }
    QFont panel_font() const { return panelFont; }

    // The automix's way to pick tracks: 0 automix, 1 smart mix.
    void setMixMode(int mode);
    int mixMode() const { return mix_mode; }
    // The demo category, shown in the preparation layout.
    void setDemosVisible(bool visible);
    bool demosVisible() const { return demos_visible; }
    // The notification mark of the lessons button.
    void setAccountNotification(bool on);
    bool accountNotification() const { return account_notification; }

    // The panel's own wiring to the main window comes with its lists and table.
    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

    QLineEdit *search_bar() const { return m_searchBar; }
    QTableView *track_list() const { return m_trackList; }

private:
    void build_panes();
    QWidget *build_table_page(QWidget *stack, const QPalette &colours);

    QLineEdit *m_searchBar = nullptr;
    QTableView *m_trackList = nullptr;
    int deck = 0;
    QFont panelFont;
    int mix_mode = 1;
    bool demos_visible = false;
    bool account_notification = false;
};

} // namespace dj::view
