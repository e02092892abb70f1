/*
 * Builds the browser's widgets and lays them out: a splitter holding the library column, the tree
 * and the track table, with a side panel and a bar of toggle buttons to its right. build_panes
 * drives the work, and the helpers hand their results over through members, so its order matters:
 * the palette, search menu, zoom buttons and table must exist before the table page uses them, and
 * the button bar before the grid places it. The song information is left until songInfoPanel is
 * first called; it then joins the side panel's layout, and its applied changes leave as a
 * do_action.
 */
#include "view/browser/browser_view.h"
#include "view/browser/browser_style.h"

#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/dialog_styles.h"
#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/song_info_widget.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"

#include <QAction>
#include <QActionGroup>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>

namespace dj::view {

namespace {

const char kPaneSheet[] = "QWidget{background:#1F1F1D;} ";
const char kLabelSheet[] = "QLabel{color:#D2D2D2;font-size:16px;margin-left:4px;margin-bottom:4px;}";
const char kHeaderSheet[] =
    "QHeaderView{background: transparent;}QHeaderView::down-arrow{\timage: url(:/browser/arrow_browser_down.svg);} "
    "QHeaderView::up-arrow{\timage: url(:/browser/arrow_browser_up.svg);} QHeaderView::section "
    "{background-color:#3f3f3f ;padding-right:4px;padding-left:4px;border-bottom:1px solid #000000;border-top:0px "
    "solid #000000;border-right: 1px solid #000000;  margin-top:0px;margin-bottom:0px;color:#b3b3b3;}";
// The first rule selects by object name, so it applies only while build_table_page names the field
// "searchbar".
const char kSearchBarSheet[] =
    "QLineEdit#searchbar{background:#191919;selection-background-color:#000000;}QLineEdit QMenu "
    "{background:#191919;color:white;}QLineEdit QMenu::item{background:#191919;color:white;}QLineEdit "
    "QMenu::item:selected{background:#2b2b2b}QLineEdit QMenu::item:disabled{color:gray;}";
// The 10px margins at both ends of the bar keep the groove clear of the two 10px arrow buttons,
// which are positioned from the margin edge.
const char kHorizontalScrollSheet[] =
    "QScrollBar:horizontal { border-image: url(:/browser/h_scroll_bgnd.svg) ; height: 12px;  margin: 0px 10px 0px "
    "10px;}"
    "QScrollBar::handle:horizontal { border-image: url(:/browser/h_scroll_thumb.svg) ; min-width: 6px;}"
    "QScrollBar::handle:horizontal:hover { border-image: url(:/browser/h_scroll_thumb_hover.svg) ;}"
    "QScrollBar::sub-line:horizontal { background: transparent; width: 10px; subcontrol-position: left; "
    "subcontrol-origin: margin;}"
    "QScrollBar::add-line:horizontal { background: transparent; width: 10px; subcontrol-position: right; "
    "subcontrol-origin: margin;}"
    "QScrollBar::left-arrow:horizontal { image: url(:/browser/h_scroll_left_arrow.svg); width: 12px; height: 12px;}"
    "QScrollBar::left-arrow:horizontal:hover { image: url(:/browser/h_scroll_left_hover.svg);}"
    "QScrollBar::right-arrow:horizontal { image: url(:/browser/h_scroll_right_arrow.svg); width: 12px; height: "
    "12px;}"
    "QScrollBar::right-arrow:horizontal:hover { image: url(:/browser/h_scroll_right_arrow_hover.svg);}"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none;}";
// The go button: the dark button in orange.
const char kGoButtonSheet[] =
    "QPushButton { border-width: 3px; border-color: #f87d00; } QPushButton { border-color: #f87d00; color: #f87d00; } "
    "QPushButton:hover { background-color: #f87d00; } QPushButton:pressed { background-color: #141414; }";

// The search options menu's field entries, in menu order (their bits double each time).
constexpr std::array<const char *, 11> kSearchFields{
    QT_TR_NOOP("&Title"),   QT_TR_NOOP("&Artist"),  QT_TR_NOOP("&File Name"),    QT_TR_NOOP("&Album"),
    QT_TR_NOOP("&Genre"),   QT_TR_NOOP("&Year"),    QT_TR_NOOP("&BPM"),          QT_TR_NOOP("&Comment"),
    QT_TR_NOOP("&Album Artist"), QT_TR_NOOP("&Track Number"), QT_TR_NOOP("&Key"),
};

// Starts from the application's default palette and replaces the roles set below; roles not listed
// keep their default colours. The bright text is passed in, so the caller decides which palette it
// comes from.
QPalette panelPalette(const QColor &brightText)
{
    QPalette shades;
    // QPalette::All covers the active, inactive and disabled groups, so the panes keep their
    // colours when the window loses focus.
    const auto set = [&shades](QPalette::ColorRole role, const QColor &colour) {
        shades.setBrush(QPalette::All, role, QBrush(colour));
    };
    set(QPalette::WindowText, QColor(179, 179, 179));
    set(QPalette::Text, QColor(179, 179, 179));
    set(QPalette::Window, QColor(17, 17, 17));
    set(QPalette::Highlight, QColor(76, 76, 76));
    set(QPalette::HighlightedText, Qt::white);
    set(QPalette::BrightText, brightText);
    // Styles draw bevels and frame edges with these shades; transparent, they leave no light or
    // dark lines on the panes.
    for (QPalette::ColorRole role : {QPalette::Midlight, QPalette::Dark, QPalette::Mid})
        set(role, Qt::transparent);
    return shades;
}

// Constructing the layout with the pane as parent also installs it there, so a pane may go through
// this once and must not have a layout already.
QVBoxLayout *column(QWidget *pane, const QMargins &margins)
{
    auto *layout = new QVBoxLayout(pane);
    layout->setSpacing(0);
    layout->setContentsMargins(margins);
    return layout;
}

// The helper leaves the checkable state as the button's constructor set it. Callers that need a
// plain click or a toggle call setCheckable themselves afterwards.
SvgButton *fixedButton(const QString &image, const QString &tip, QSize size, QWidget *parent)
{
    auto *button = new SvgButton(image, parent, false, false);
    button->setToolTip(tip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(size);
    return button;
}

} // namespace

void browser_view::build_panes(const QFont &font)
{
    // Comes first because build_table_page and build_side_buttons read this member as well as the
    // code below.
    colours = panelPalette(palette().color(QPalette::BrightText));
    splitter = new QSplitter(this);

    treeView = new ExplorerTreeView(font, this, deck);
    treeView->horizontalScrollBar()->setStyleSheet(QLatin1String(kHorizontalScrollSheet));
    treeView->verticalScrollBar()->setStyleSheet(QLatin1String(browserVerticalScrollSheet));
    treeView->setPalette(colours);

    // Built ahead of the table page, which attaches it to the search button. Its field checks stay
    // unset until syncSearchOptionChecks can ask the table for the stored settings.
    searchMenu = buildSearchOptionsMenu();
    buildLibraryMenu();
    // The playlist menu's "Repeat", whose state the browser keeps.
    repeatAction = new QAction(tr("Repeat"), this);
    repeatAction->setCheckable(true);

    // Asked before the table exists: a first start writes the default columns it then reads.
    repeatAction->setChecked(TrackListView::browserSetting(QStringLiteral("REPEAT"), true) == QLatin1String("1"));
    // The browser is only the first parent; build_table_page moves the table into its page.
    trackList = new TrackListView(this, deck, false);
    // Needs both the menu's action group and the table, so it cannot run any earlier.
    syncSearchOptionChecks();
    // The selection colour is taken from the item delegate, so the view's background for selected
    // rows and the delegate's colour cannot drift apart.
    trackList->setStyleSheet(QStringLiteral("QTableView {background: #111111;} QTableView::item:selected{background:")
                             + dbase::TrackItemDelegate::selectionColor.name() + QStringLiteral(";}"));
    // This separate bar stands beside the table in the page's layout, in place of the table's own
    // vertical bar, which is switched off below. It has no parent until that layout takes it.
    tableScrollBar = new QScrollBar(Qt::Vertical);
    tableScrollBar->setStyleSheet(QLatin1String(browserVerticalScrollSheet));
    tableScrollBar->hide();
    trackList->setTableFont(font);
    QHeaderView *header = trackList->horizontalHeader();
    header->setFont(font);
    header->setPalette(colours);
    header->setSectionsMovable(true);
    // The icon columns are narrower than the style's least section.
    header->setMinimumSectionSize(0);
    // The loop index is both the table column and the entry in trackColumnWidths, so the two must
    // keep the same order. A column marked not resizable is pinned to its listed width; the others
    // are left alone here.
    for (int column = 0; column < common::trackFieldCount; ++column)
        if (!common::trackColumnWidths[size_t(column)].resizable)
            trackList->setFixedColumnWidth(column, common::trackColumnWidths[size_t(column)].width);
    trackList->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    trackList->horizontalScrollBar()->setStyleSheet(QLatin1String(kHorizontalScrollSheet));
    trackList->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    trackList->verticalScrollBar()->hide();
    // Hiding the bar is not enough, since the scroll area would show it again when the rows
    // overflow; the policy keeps it away.
    trackList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trackList->setPalette(colours);
    header->setStyleSheet(QLatin1String(kHeaderSheet));
    // With this policy the view emits customContextMenuRequested on a right click and leaves the
    // menu to whoever is connected.
    trackList->setContextMenuPolicy(Qt::CustomContextMenu);

    // A copy, so the wider letter spacing of 125 percent reaches the two pane headings and not the
    // table or the tree.
    QFont spaced = font;
    spaced.setLetterSpacing(QFont::PercentageSpacing, 125);

    zoomInButton = fixedButton(QStringLiteral(":/browser/cell_zoomin_library.svg"), tr("Change browser apparence"),
                               QSize(19, 19), this);
    zoomOutButton = fixedButton(QStringLiteral(":/browser/cell_zoomout_library.svg"), tr("Change browser apparence"),
                                QSize(19, 19), this);
    // Their pictures have a selected look, which would make them toggles that never click.
    zoomInButton->setCheckable(false);
    zoomOutButton->setCheckable(false);
    connect(zoomInButton, &SvgButton::clicked, this, &browser_view::IncreaseTrackListFont);
    connect(zoomOutButton, &SvgButton::clicked, this, &browser_view::DecreaseTrackListFont);
    // The automix's own button; placed in no layout.
    automixButton = new SvgButton(this);
    // A child without a layout would otherwise appear at the browser's top left corner, over the
    // other widgets.
    automixButton->hide();

    // Made without a parent; the splitter takes ownership when the pane is added to it further
    // down. The same holds for treePane and pageStack.
    libraryColumn = new QWidget;
    libraryColumn->setObjectName(QStringLiteral("libraryColumn"));
    libraryColumn->setMinimumWidth(25);
    libraryColumn->setStyleSheet(QLatin1String(kPaneSheet));
    QVBoxLayout *libraryLayout = column(libraryColumn, QMargins(0, 3, 0, 0));
    auto *libraryLabel = new QLabel(tr("LIBRARY"), libraryColumn);
    libraryLabel->setFont(spaced);
    libraryLabel->setStyleSheet(QLatin1String(kLabelSheet));
    libraryLayout->addWidget(libraryLabel);
    categoryList = new CategoryList(libraryColumn, font);
    libraryLayout->addWidget(categoryList);

    // A category row reused as a heading: its icon is hidden and its options icon becomes the
    // create-playlist picture. It gets its parent when the tree pane's layout takes it.
    playlistHeader = new CategoryItem(nullptr, 0);
    playlistHeader->setLabelFont(spaced);
    playlistHeader->setLabelStyleSheet(QLatin1String(kLabelSheet));
    playlistHeader->setIconVisible(false);
    playlistHeader->setOptionsIcon(QStringLiteral(":/browser/create_playlist.svg"));
    treePane = new QWidget;
    treePane->setObjectName(QStringLiteral("treePane"));
    treePane->setStyleSheet(QLatin1String(kPaneSheet));
    QVBoxLayout *treeLayout = column(treePane, QMargins(0, 1, 0, 0));
    treeLayout->addWidget(playlistHeader);
    auto *treeContainer = new QWidget(treePane);
    treeContainer->setStyleSheet(QStringLiteral("QWidget{border-top: 1px solid #000000; background:#111111;}"));
    auto *treeRow = new QHBoxLayout(treeContainer);
    treeRow->setSpacing(0);
    treeRow->setContentsMargins(0, 0, 0, 0);
    treeRow->addWidget(treeView);
    // The stretch of 1 gives the tree all the height that the heading leaves.
    treeLayout->addWidget(treeContainer, 1);

    pageStack = new QStackedWidget;
    pageStack->setObjectName(QStringLiteral("pageStack"));
    // Takes in the zoom buttons, the table and its scroll bar, so all of them must have been made
    // by now.
    tablePage = build_table_page(pageStack);
    splitter->setHandleWidth(1);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle {background: #000000;}"));
    gridLayout = new QGridLayout;
    gridLayout->setHorizontalSpacing(1);
    gridLayout->setVerticalSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);

    build_side_buttons();

    // The order of these three calls fixes the pane indexes that the stretch factors and sizes
    // rely on: 0 library, 1 tree, 2 pages.
    splitter->addWidget(libraryColumn);
    splitter->addWidget(treePane);
    splitter->addWidget(pageStack);
    // Being a child of the stack does not make a widget one of its pages; addWidget does. The
    // first page added also becomes the current one.
    pageStack->addWidget(tablePage);
    sidePanel = new QWidget(this);
    sidePanel->setObjectName(QStringLiteral("sidePanel"));
    sidePanel->setPalette(colours);
    sidePanel->setStyleSheet(QStringLiteral("QWidget{background:#1F1F1D;}"));
    sidePanel->setFixedWidth(300);
    gridLayout->addWidget(splitter, 0, 0);

    // The sign-in bar takes the grid row below the splitter and stays hidden until something shows
    // it. While hidden it takes no height, so the splitter fills the space.
    soundcloudGoBar = new QWidget(this);
    soundcloudGoBar->setStyleSheet(QStringLiteral("QWidget { background: #1F1F1D; }"));
    soundcloudGoBar->setFixedHeight(40);
    auto *goLayout = new QVBoxLayout(soundcloudGoBar);
    goLayout->setAlignment(Qt::AlignRight);
    goLayout->setSpacing(0);
    goLayout->setContentsMargins(5, 5, 5, 5);
    auto *goButton = new QPushButton(tr("Sign in to SoundCloud Go+"), soundcloudGoBar);
    goButton->setFixedSize(180, 30);
    // The orange rules come second in the joined sheet, so they win over the dark button's rules
    // of equal weight.
    goButton->setStyleSheet(QLatin1String(common::darkButtonStyle) + QLatin1String(kGoButtonSheet));
    goLayout->addWidget(goButton);
    connect(goButton, &QPushButton::released, this, [this] { emit showGo(true); });
    gridLayout->addWidget(soundcloudGoBar, 1, 0);
    // Shares the grid cell with the sign-in bar and has no size, so the cell stays occupied
    // without adding height while the bar is hidden.
    auto *empty = new QWidget(this);
    empty->setFixedSize(0, 0);
    gridLayout->addWidget(empty, 1, 0);
    soundcloudGoBar->hide();

    // The song information is built when it first opens.
    auto *sideLayout = new QVBoxLayout(sidePanel);
    // The layout has to be in place before songInfoPanel runs, because that method adds its widget
    // through sidePanel->layout().
    sideLayout->setContentsMargins(0, 0, 0, 0);
    buildAssistant();
    sidePanel->hide();
    // Row 0, column 1, spanning two rows and one column: the panel runs the full height, beside
    // both the splitter and the sign-in bar. The button bar does the same in column 2.
    gridLayout->addWidget(sidePanel, 0, 1, 2, 1);
    gridLayout->addWidget(sideButtonBar, 0, 2, 2, 1);
    setLayout(gridLayout);

    // Scrolling by pixel lets a wide column slide into view; scrolling by item would jump a whole
    // column at a time.
    header->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    trackList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeView->header()->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The tree's column grows to its longest visible entry, and the last section is not stretched
    // to the pane. Long or deeply nested names therefore extend past the edge and can be scrolled
    // to instead of being cut short.
    treeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    treeView->header()->setStretchLastSection(false);
    treeView->setAutoScroll(true);
    treeView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

    // The panes share the width 10 : 15 : 75, from the start (their sizes) and
    // on every resize (their stretch factors).
    const QList<int> shares{10, 15, 75};
    // The pane number is the position in the list, so a pane added to the splitter needs its own
    // share at the same place.
    for (int pane = 0; pane < shares.size(); ++pane)
        splitter->setStretchFactor(pane, shares[pane]);
    // The splitter treats these numbers as proportions and scales them to the width it has: with
    // 1000 pixels to share, the panes get about 100, 150 and 750, as far as their minimum widths
    // allow.
    splitter->setSizes(shares);
    splitter->adjustSize();
    splitter->updateGeometry();
}

// Stacks three rows: the tools with zoom and search, a one pixel line, and the table with its
// scroll bar. The caller still has to add the returned page to the stack.
QWidget *browser_view::build_table_page(QWidget *stack)
{
    // Made in its stack: moved there later, its whole tree would be styled again.
    auto *page = new QWidget(stack);
    page->setStyleSheet(QLatin1String(kPaneSheet));
    QVBoxLayout *rows = column(page, QMargins());

    auto *tools = new QHBoxLayout;
    // Kept in a member so that other methods of the browser can reach the tool row after the page
    // is built.
    toolRow = tools;
    tools->setAlignment(Qt::AlignRight);
    tools->setSpacing(20);
    tools->setContentsMargins(0, 2, 2, 3);
    auto *zoomPair = new QHBoxLayout;
    zoomPair->setSpacing(2);
    zoomPair->addWidget(zoomOutButton);
    zoomPair->addWidget(zoomInButton);
    tools->addLayout(zoomPair);

    auto *searchBox = new QWidget(page);
    // The sheet below selects by this name, which confines the border to the box; a plain QWidget
    // rule would also frame the children inside it.
    searchBox->setObjectName(QStringLiteral("searchOptionsDeckWidget"));
    searchBox->setStyleSheet(
        QStringLiteral("QWidget#searchOptionsDeckWidget{border:1px solid #000000;background:#191919}"));
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(2, 2, 2, 2);
    searchRow->setSpacing(0);
    searchBar = new QLineEdit(searchBox);
    searchBar->setObjectName(QStringLiteral("searchbar"));
    searchBar->setFrame(false);
    searchBar->setFixedSize(208, 17);
    searchBar->setPalette(colours);
    searchBar->setStyleSheet(QLatin1String(kSearchBarSheet));
    // Typing goes to the window's shortcuts until the field is clicked.
    searchBar->setFocusPolicy(Qt::ClickFocus);
    // The browser's eventFilter sees the field's events before the field does and can consume
    // them.
    searchBar->installEventFilter(this);
    searchOptionsButton =
        fixedButton(QStringLiteral(":/browser/filter_search.svg"), tr("Search Options"), QSize(25, 17), searchBox);
    // Reads the member that build_panes filled from buildSearchOptionsMenu, so the menu has to be
    // built before this page.
    searchOptionsButton->setMenu(searchMenu);
    // Its picture has a selected look, which would make a click toggle it instead of opening the menu.
    searchOptionsButton->setCheckable(false);
    clearSearchButton =
        fixedButton(QStringLiteral(":/browser/delete_search.svg"), tr("Clear Search"), QSize(17, 17), searchBox);
    searchBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    searchRow->addWidget(searchOptionsButton);
    searchRow->addWidget(searchBar);
    searchRow->addWidget(clearSearchButton);
    tools->addWidget(searchBox);
    rows->addLayout(tools);

    auto *separator = new QWidget(page);
    separator->setFixedHeight(1);
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    separator->setStyleSheet(QStringLiteral("background-color: #000000;"));
    rows->addWidget(separator);

    auto *tableRow = new QHBoxLayout;
    tableRow->setSpacing(0);
    tableRow->setContentsMargins(0, 0, 0, 0);
    // Moves the table from the browser into the page, so that it lives and dies with the page.
    trackList->setParent(page);
    tableRow->addWidget(trackList);
    tableRow->addWidget(tableScrollBar);
    // The table row alone has a stretch factor, so extra height goes to the table and the tools
    // keep their natural height.
    rows->addLayout(tableRow, 1);
    return page;
}

void browser_view::build_side_buttons()
{
    sideButtonBar = new QWidget(this);
    sideButtonBar->setObjectName(QStringLiteral("sideButtonBar"));
    // A 28 pixel button with the 5 pixel layout margins on both sides needs 38 pixels, which fits
    // within these 40.
    sideButtonBar->setFixedWidth(40);
    sideButtonBar->setStyleSheet(QStringLiteral("QWidget{background:#1F1F1D;margin-right:2px;}"));
    sideButtonBar->setPalette(colours);
    auto *bar = new QVBoxLayout(sideButtonBar);
    bar->setSpacing(10);
    bar->setContentsMargins(5, 26, 5, 5);
    // The buttons here are toggles, and the connections below act on their checked state. The bar
    // is their parent, so sideButtonBar must be made first.
    const auto sideButton = [this](const char *image, const QString &tip) {
        SvgButton *button = fixedButton(QLatin1String(image), tip, QSize(28, 28), sideButtonBar);
        button->setCheckable(true);
        return button;
    };
    learningButton = sideButton(":/browser/IconeProf.svg", tr("Tutorix"));
    learningButton->setObjectName(QStringLiteral("hEasyLearning"));
    learningButton->enableMouseSignals();
    assistantButton = sideButton(":/browser/match_song.svg", tr("Assistant"));
    songInfoButton = sideButton(":/browser/info_song.svg", tr("Song Info"));
    myQuavexButton = sideButton(":/browser/myquavex.svg", tr("My QUAVEX"));
    bar->addWidget(learningButton);
    bar->addWidget(assistantButton);
    bar->addWidget(songInfoButton);
    // The expanding spacer takes the spare height, which pushes whatever is added after it to the
    // bottom of the bar.
    bar->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    bar->addWidget(myQuavexButton);
    // The My QUAVEX pages have no panel in this program yet.
    myQuavexButton->hide();

    connect(learningButton, &SvgButton::hoveredSvg, this, &browser_view::hoveredTutorix);
    connect(songInfoButton, &SvgButton::toggled, this, &browser_view::showHideSongInfo);
    connect(assistantButton, &SvgButton::toggled, this, &browser_view::ShowHideMatchSong);
    // Checking this button hides the side panel and releases the button that had it open. The
    // chain stops at the first checked one, so it relies on at most one of the three being down at
    // a time.
    connect(learningButton, &SvgButton::toggled, this, [this](bool checked) {
        if (checked) {
            sidePanel->hide();
            if (songInfoButton->isChecked())
                uncheckQuietly(songInfoButton);
            else if (assistantButton->isChecked())
                uncheckWithSignal(assistantButton);
            else if (myQuavexButton->isChecked())
                uncheckQuietly(myQuavexButton);
        }
        // The argument is the reverse of the button's state: checking it emits
        // showLearning(false), and unchecking it emits showLearning(true).
        emit showLearning(!checked);
    });
}

QMenu *browser_view::buildSearchOptionsMenu()
{
    // Owned by the search options button, which deletes it.
    auto *menu = new QMenu;
    // The group belongs to the menu and goes with it. It is not exclusive, so several fields can
    // be checked and searched together.
    searchOptionGroup = new QActionGroup(menu);
    searchOptionGroup->setExclusive(false);
    // The position of an entry is its only link to its stored setting, so entries must be added in
    // the same order as common::searchFieldKeys.
    for (const char *field : kSearchFields) {
        QAction *action = menu->addAction(tr(field));
        action->setCheckable(true);
        searchOptionGroup->addAction(action);
        // triggered fires on a user's choice and not on setChecked, so loading the stored checks
        // does not start a search.
        connect(action, &QAction::triggered, this, &browser_view::SearchTrack);
    }
    menu->addSeparator();
    // Kept out of the group on purpose: syncSearchOptionChecks walks the group by index and would
    // look for a field key for this entry too.
    allSongsAction = menu->addAction(tr("&All Songs"));
    allSongsAction->setCheckable(true);
    // Set before the connection below, because toggled also fires on setChecked and would report
    // the stored value as a change.
    allSongsAction->setChecked(app_settings::instance().browserSettings.get()->globalSearch);
    connect(allSongsAction, &QAction::toggled, this, &browser_view::global_search_option_changed);
    menu->setStyleSheet(QLatin1String(browserMenuSheet));
    return menu;
}

// Entry i of the group takes its state from searchFieldKeys[i]; index 0 is the title and index 6
// the BPM. Just the text "1" checks an entry, and any other value, an empty one included, unchecks
// it.
void browser_view::syncSearchOptionChecks()
{
    const QList<QAction *> fields = searchOptionGroup->actions();
    for (int i = 0; i < fields.size(); ++i)
        fields[i]->setChecked(trackList->browserSetting(QLatin1String(common::searchFieldKeys[size_t(i)]), true)
                              == QLatin1String("1"));
}

// Creates the widget on the first call and hands back the same one afterwards, so its signals are
// connected once and a change is not sent twice. The side panel owns it.
SongInfoWidget *browser_view::songInfoPanel()
{
    if (songInfoWidget)
        return songInfoWidget;
    // Made in the panel it shows in: moved there later, its whole tree would be styled again.
    songInfoWidget = new SongInfoWidget(sidePanel);
    // The signal is overloaded, so qOverload picks the version that carries a control_value.
    connect(songInfoWidget, qOverload<control_value>(&SongInfoWidget::applyChanges), this,
            [this](const control_value &value) {
                // The panel is closed before the action goes out, so receivers of do_action find
                // it already shut. Cancelling closes it the same way but sends nothing.
                closeSidePanel();
                emit do_action(UI_DATABASE, deck, value);
            });
    connect(songInfoWidget, &SongInfoWidget::cancelChanges, this, &browser_view::closeSidePanel);
    // Relies on the layout that build_panes gave the side panel, so this method may be called only
    // after that has run.
    sidePanel->layout()->addWidget(songInfoWidget);
    return songInfoWidget;
}

} // namespace dj::view
