#include "view/browser/browser_view.h"
#include "view/browser/track_columns.h"

#include "common/constant_tables.h"
#include "view/buttons/svg_button.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace dj::view {

namespace {

const char kPaneSheet[] = "QWidget{background:#1F1F1D;} ";
const char kLabelSheet[] = "QLabel{color:#D2D2D2;font-size:16px;margin-left:4px;margin-bottom:4px;}";
const char kHeaderSheet[] =
    "QHeaderView{background: transparent;}QHeaderView::down-arrow{\timage: url(:/browser/arrow_browser_down.svg);} "
    "QHeaderView::up-arrow{\timage: url(:/browser/arrow_browser_up.svg);} QHeaderView::section "
    "{background-color:#3f3f3f ;padding-right:4px;padding-left:4px;border-bottom:1px solid #000000;border-top:0px "
    "solid #000000;border-right: 1px solid #000000;  margin-top:0px;margin-bottom:0px;color:#b3b3b3;}";
const char kSearchBarSheet[] =
    "QLineEdit#searchbar{background:#191919;selection-background-color:#000000;}QLineEdit QMenu "
    "{background:#191919;color:white;}QLineEdit QMenu::item{background:#191919;color:white;}QLineEdit "
    "QMenu::item:selected{background:#2b2b2b}QLineEdit QMenu::item:disabled{color:gray;}";


QPalette panelPalette(const QColor &brightText)
{
    QPalette colours;
    const auto set = [&colours](QPalette::ColorRole role, const QColor &colour) {
        colours.setBrush(QPalette::All, role, QBrush(colour));
    };
    set(QPalette::WindowText, QColor(179, 179, 179));
    set(QPalette::Text, QColor(179, 179, 179));
    set(QPalette::Window, QColor(17, 17, 17));
    set(QPalette::Highlight, QColor(76, 76, 76));
    set(QPalette::HighlightedText, Qt::white);
    set(QPalette::BrightText, brightText);
    for (QPalette::ColorRole role : {QPalette::Midlight, QPalette::Dark, QPalette::Mid})
        set(role, Qt::transparent);
    return colours;
}

// A label in the letter-spaced panel font, as the column heads show it.
QLabel *headLabel(const QString &text, const QFont &panelFont, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont spaced = panelFont;
    spaced.setLetterSpacing(QFont::PercentageSpacing, 125);
    label->setFont(spaced);
    label->setStyleSheet(QLatin1String(kLabelSheet));
    return label;
}

QVBoxLayout *column(QWidget *pane, const QMargins &margins)
{
    auto *layout = new QVBoxLayout(pane);
    layout->setSpacing(0);
    layout->setContentsMargins(margins);
    return layout;
}

// The track table's 36 columns, named as its header shows them; no rows yet.
QAbstractItemModel *trackColumns(QObject *parent)
{
    auto *columns = new QStandardItemModel(0, common::trackFieldCount, parent);
    for (int track = 0; track < common::trackFieldCount; ++track)
        columns->setHeaderData(track, Qt::Horizontal,
                               QCoreApplication::translate("ActionString", common::trackColumnNames[size_t(track)]));
    return columns;
}

} // namespace

void browser_view::build_panes()
{
    const QPalette colours = panelPalette(palette().color(QPalette::BrightText));
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(1);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    auto *splitter = new QSplitter(this);
    splitter->setHandleWidth(1);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle {background: #000000;}"));

    auto *library = new QWidget(splitter);
    library->setObjectName(QStringLiteral("libraryColumn"));
    library->setMinimumWidth(25);
    library->setStyleSheet(QLatin1String(kPaneSheet));
    QVBoxLayout *libraryLayout = column(library, QMargins(0, 3, 0, 0));
    libraryLayout->addWidget(headLabel(tr("LIBRARY"), panelFont, library));
    libraryLayout->addStretch(1);

    auto *tree = new QWidget(splitter);
    tree->setObjectName(QStringLiteral("treePane"));
    tree->setStyleSheet(QLatin1String(kPaneSheet));
    QVBoxLayout *treeLayout = column(tree, QMargins(0, 1, 0, 0));
    treeLayout->addWidget(headLabel(QString(), panelFont, tree));
    auto *treeContainer = new QWidget(tree);
    treeContainer->setStyleSheet(QStringLiteral("QWidget{border-top: 1px solid #000000; background:#111111;}"));
    treeLayout->addWidget(treeContainer, 1);

    auto *pages = new QStackedWidget(splitter);
    pages->setObjectName(QStringLiteral("pageStack"));
    pages->addWidget(build_table_page(pages, colours));

    // The panes share the width 10 : 15 : 75, from the start (their sizes) and
    // on every resize (their stretch factors).
    const QList<int> shares{10, 15, 75};
    for (int pane = 0; pane < shares.size(); ++pane)
        splitter->setStretchFactor(pane, shares[pane]);
    splitter->setSizes(shares);
    grid->addWidget(splitter, 0, 0);
    // Row 1 is the streaming sign-in bar's, which takes no room while hidden.
    grid->setRowStretch(0, 1);

    auto *sideButtons = new QWidget(this);
    sideButtons->setObjectName(QStringLiteral("sideButtonBar"));
    sideButtons->setFixedWidth(40);
    sideButtons->setStyleSheet(QStringLiteral("QWidget{background:#1F1F1D;margin-right:2px;}"));
    sideButtons->setPalette(colours);
    grid->addWidget(sideButtons, 0, 2, 2, 1);
}

QWidget *browser_view::build_table_page(QWidget *stack, const QPalette &colours)
{
    // Made in its stack: moved there later, its whole tree would be styled again.
    auto *page = new QWidget(stack);
    page->setStyleSheet(QLatin1String(kPaneSheet));
    QVBoxLayout *rows = column(page, QMargins());

    // The tools keep to the right.
    auto *tools = new QHBoxLayout;
    tools->setSpacing(20);
    tools->setContentsMargins(0, 2, 2, 3);
    tools->addStretch(1);
    auto *search = new QWidget(page);
    search->setObjectName(QStringLiteral("searchOptionsDeckWidget"));
    search->setStyleSheet(
        QStringLiteral("QWidget#searchOptionsDeckWidget{border:1px solid #000000;background:#191919}"));
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(2, 2, 2, 2);
    searchRow->setSpacing(0);
    m_searchBar = new QLineEdit(search);
    m_searchBar->setObjectName(QStringLiteral("searchbar"));
    m_searchBar->setFrame(false);
    m_searchBar->setFixedSize(208, 17);
    m_searchBar->setPalette(colours);
    m_searchBar->setStyleSheet(QLatin1String(kSearchBarSheet));
    searchRow->addWidget(m_searchBar);
    auto *clear = new SvgButton(QStringLiteral(":/browser/delete_search.svg"), search, false, false);
    clear->setToolTip(tr("Clear Search"));
    clear->setFixedSize(17, 17);
    searchRow->addWidget(clear);
    tools->addWidget(search);
    rows->addLayout(tools);

    auto *separator = new QWidget(page);
    separator->setFixedHeight(1);
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    separator->setStyleSheet(QStringLiteral("background-color: #000000;"));
    rows->addWidget(separator);

    auto *tableRow = new QHBoxLayout;
    tableRow->setSpacing(0);
    tableRow->setContentsMargins(0, 0, 0, 0);
    m_trackList = new QTableView(page);
    m_trackList->setObjectName(QStringLiteral("trackList"));
    m_trackList->setModel(trackColumns(m_trackList));
    m_trackList->setPalette(colours);
    m_trackList->setFont(panelFont);
    m_trackList->setStyleSheet(QStringLiteral("QTableView {background: #111111;}"));
    m_trackList->setFrameShape(QFrame::NoFrame);
    m_trackList->verticalHeader()->hide();
    QHeaderView *header = m_trackList->horizontalHeader();
    header->setPalette(colours);
    header->setStyleSheet(QLatin1String(kHeaderSheet));
    header->setHighlightSections(false);
    // The narrow icon columns' names end in an ellipsis rather than being cut.
    header->setTextElideMode(Qt::ElideRight);
    // The icon columns are narrower than the style's least section.
    header->setMinimumSectionSize(0);
    layOutDefaultColumns(m_trackList);
    tableRow->addWidget(m_trackList);
    // It stands in for the table's own vertical scroll bar once there are rows to scroll.
    auto *scrollBar = new QScrollBar(Qt::Vertical, page);
    scrollBar->hide();
    tableRow->addWidget(scrollBar);
    rows->addLayout(tableRow, 1);
    return page;
}

} // namespace dj::view
