/*
 * Builds the browser's column of source buttons from a fixed table and keeps the right ones shown.
 * The constructor makes one list row per table entry; later changes hide or show rows rather than
 * remove them. Row visibility comes from the browser settings plus the demos flag, and both paths
 * that change it end by moving the selection off a hidden row. A selection travels out as a
 * category number through CategoryChanged, while a drop on the Playlists button is turned into
 * URLs by the item and passed on by the list.
 */
#include "view/browser/category_list.h"
#include "view/browser/browser_style.h"

#include "common/app_settings.h"
#include "common/drag_and_drop.h"
#include "view/buttons/svg_button.h"
#include "view/logos/logo_view.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <optional>

namespace dj::view {

namespace {

// The category number is the key that ties a table entry to its settings switch and to the value
// sent by CategoryChanged. The name is kept untranslated, so it can sit in a constexpr table and
// be translated on use.
struct Appearance
{
    int category;
    const char *name;
    const char *icon;
    // Handed to the logo view together with the icon path; 1 for the icons except the TIDAL one.
    double scale;
};

// The buttons in list order, with their names and icons.
constexpr std::array<Appearance, 14> kButtons{{
    {85, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Demos"), ":/browser/icon_demo.svg", 1},
    {17, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Song Library"), ":/browser/icon_soundlib.svg", 1},
    {7, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Playlists"), ":/browser/icon_playlist.svg", 1},
    {23, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Explorer"), ":/browser/icon_folder.svg", 1},
    {50, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Sampler"), ":/browser/icon_sampler_list.svg", 1},
    {4, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "iTunes"), ":/browser/icon_itunes.svg", 1},
    {57, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Beatport"), ":/browser/icon_beatport.svg", 1},
    {72, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Beatsource"), ":/browser/icon_beatsource.svg", 1},
    {32, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Qobuz"), ":/browser/icon_qobuzz.svg", 1},
    {90, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "SoundCloud"), ":/browser/icon_soundcloud.svg", 1},
    {110, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "TIDAL"), ":/browser/icon-white-rgb.svg", 0.08995978427220391},
    {18, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Recordings"), ":/browser/icon_recordings.svg", 1},
    {3, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "History"), ":/browser/icon_history.svg", 1},
    {55, QT_TRANSLATE_NOOP("dj::view::CategoryItem", "Favorites"), ":/browser/icon_toprated.svg", 1},
}};

// Linear search by category number. The pointer leads into the static table, so it stays valid and
// needs no release; null means the category has no button.
const Appearance *appearance(int category)
{
    const auto found = std::find_if(kButtons.cbegin(), kButtons.cend(),
                                    [category](const Appearance &button) { return button.category == category; });
    return found == kButtons.cend() ? nullptr : &*found;
}

// Whether the browser settings show a category's row; Sampler and Favorites
// are not governed by a setting (nullopt).
std::optional<bool> shownBySettings(int category, const BrowserSettings &shown, bool demosAllowed)
{
    switch (category) {
    case 3: return shown.showHistory;
    case 4: return shown.showITunes;
    case 7: return shown.showPlaylists;
    case 17: return shown.showSoundLibraries;
    case 18: return shown.showRecordings;
    case 23: return shown.showExplorer;
    case 32: return shown.showQobuz;
    case 57: return shown.showBeatport;
    case 72: return shown.showBeatsource;
    // Demos need both the user's setting and the separate permission, so either one alone keeps
    // the row hidden.
    case 85: return shown.showDemos && demosAllowed;
    case 90: return shown.showSoundCloud;
    case 110: return shown.showTidal;
    default: return std::nullopt;
    }
}

} // namespace

// setupUi must run first, because the lines after it use the child widgets it creates. A category
// without a table entry still gives a usable widget, with an empty name and no icon set.
CategoryItem::CategoryItem(QWidget *parent, int category)
    : QWidget(parent)
    , kind(category)
{
    setupUi();
    setStyleSheet(QStringLiteral("QWidget{background:#1F1F1D;} "));
    // The label needs its own transparent background, or it would take the one the sheet above
    // gives to every QWidget below this item.
    labelCategoryName->setStyleSheet(QStringLiteral("QLabel{color:#D2D2D2;background:transparent;}"));
    buttonOptions->hide();
    connect(buttonOptions, &SvgButton::clicked, this, &CategoryItem::buttonClicked);
    const Appearance *look = appearance(category);
    labelCategoryName->setText(displayName(category));
    if (look)
        widgetIcon->set_svg(QLatin1String(look->icon), look->scale);
    // Qt delivers drag events only to widgets that accept drops, so the other categories never
    // reach dragEnterEvent themselves.
    if (category == 7) {
        setAcceptDrops(true);
        setProperty("dropzone", 0);
    }
}

CategoryItem::~CategoryItem() = default;

// The child widgets get this item as parent, so Qt deletes them with it and the raw member
// pointers need no cleanup.
void CategoryItem::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CategoryItemWidget"));
    resize(94, 32);
    setMinimumSize(20, 25);
    setMaximumSize(1000, 100);
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(8);
    horizontalLayout->setContentsMargins(4, 0, 4, 0);
    widgetIcon = new logo_view(this);
    widgetIcon->setObjectName(QStringLiteral("widgetIcon"));
    widgetIcon->setFixedSize(14, 14);
    horizontalLayout->addWidget(widgetIcon);
    labelCategoryName = new QLabel(this);
    labelCategoryName->setObjectName(QStringLiteral("labelCategoryName"));
    labelCategoryName->setText(QCoreApplication::translate("CategoryItemWidget", "TextLabel"));
    horizontalLayout->addWidget(labelCategoryName);
    buttonOptions = new SvgButton(this);
    buttonOptions->setObjectName(QStringLiteral("buttonOptions"));
    buttonOptions->setFixedSize(14, 14);
    horizontalLayout->addWidget(buttonOptions);
    setWindowTitle(QString());
}

// tr looks the name up in the context dj::view::CategoryItem, which is why the table marks its
// strings with exactly that context.
QString CategoryItem::displayName(int category)
{
    const Appearance *look = appearance(category);
    return look ? tr(look->name) : QString();
}

void CategoryItem::setText(const QString &text)
{
    labelCategoryName->setText(text);
}

void CategoryItem::setLabelFont(const QFont &font)
{
    labelCategoryName->setFont(font);
}

// Replaces the whole sheet from the constructor, so a caller that still wants the transparent
// background has to include it.
void CategoryItem::setLabelStyleSheet(const QString &sheet)
{
    labelCategoryName->setStyleSheet(sheet);
}

void CategoryItem::setOptionsIcon(const QString &path)
{
    buttonOptions->setSvg(path, false, false, 1.0f, true, false);
}

void CategoryItem::setOptionsVisible(bool visible)
{
    buttonOptions->setVisible(visible);
}

void CategoryItem::setIconVisible(bool visible)
{
    widgetIcon->setVisible(visible);
}

// Adds 4 pixels of room and keeps the result within 20 to 100. A height of 12 gives 20, 21 gives
// 25, and 98 gives 100, which is also the item's maximum height.
int CategoryItem::iconBasis(int h)
{
    if (h < 16)
        return 20;
    if (h + 4 > 100)
        return 100;
    return h + 4;
}

void CategoryItem::IncreaseSize(float percent)
{
    QFont font = labelCategoryName->font();
    font.setPointSizeF(font.pointSizeF() * double(percent));
    labelCategoryName->setFont(font);
    const int s = iconBasis(FontMetricsHeight());
    // A basis of 25 is zoom 1. A font height of 26 gives basis 30 and zoom 1.2; from height 34 on,
    // the zoom stays at 1.5.
    widgetIcon->set_zoom(std::clamp(float(s) / 25.0f, 0.5f, 1.5f));
}

int CategoryItem::FontMetricsHeight()
{
    return QFontMetrics(labelCategoryName->font()).height();
}

void CategoryItem::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (kind == 7
        && (mime->hasFormat(QStringLiteral("text/plain")) || mime->hasFormat(QStringLiteral("text/uri-list"))
            || mime->hasFormat(QLatin1String(common::dragAndDropMimeType))))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CategoryItem::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    // URLs are tried first, so a drag that carries both formats is reported by its URLs. The
    // application's own format yields a single local path, wrapped as a one-element list so that
    // receivers handle one kind of data.
    if (mime->hasUrls()) {
        emit DropOnPlaylists(mime->urls());
    } else if (mime->hasFormat(QLatin1String(common::dragAndDropMimeType))) {
        common::DragAndDropData payload;
        common::readDragAndDropData(payload, mime);
        emit DropOnPlaylists({QUrl::fromLocalFile(payload.text)});
    }
    event->acceptProposedAction();
}

CategoryList::CategoryList(QWidget *parent, QFont font)
    : QListWidget(parent)
{
    verticalScrollBar()->setStyleSheet(QLatin1String(browserVerticalScrollSheet));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListWidget {border-top: 1px solid #000000; background: #1F1F1D;}"
                                 "QListWidget::item,QListWidget::item:hover {background: #1F1F1D;}"
                                 "QListWidget::item:selected {background: #4c4c4c; }"));
    // Must precede the loop, since addCategory copies the list's font into each label.
    setFont(font);
    for (const Appearance &button : kButtons)
        addCategory(button.category);
    connect(this, &QListWidget::itemSelectionChanged, this, &CategoryList::ItemSelected);
}

void CategoryList::addCategory(int category)
{
    // Constructing the item with the list as parent appends it, so the rows keep the table's
    // order. It has to be in the list before setItemWidget can attach the button to it.
    auto *row = new QListWidgetItem(this);
    row->setSizeHint(QSize(40, 25));
    auto *button = new CategoryItem(this, category);
    button->setLabelFont(font());
    setItemWidget(row, button);
    connect(button, &CategoryItem::DropOnPlaylists, this, &CategoryList::DropOnPlaylists);
}

CategoryItem *CategoryList::itemAtRow(int row) const
{
    return qobject_cast<CategoryItem *>(itemWidget(item(row)));
}

// No table entry uses category 0, so 0 can stand for no selection.
int CategoryList::selectedCategory() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return 0;
    auto *button = qobject_cast<CategoryItem *>(itemWidget(selected.first()));
    return button ? button->category() : 0;
}

void CategoryList::ItemSelected()
{
    // The selection signal also fires when the selection is cleared; that case is not reported.
    if (!selectedItems().isEmpty())
        emit CategoryChanged(selectedCategory());
}

void CategoryList::updateSettings()
{
    const auto shown = app_settings::instance().browserSettings.get();
    for (int row = 0; row < count(); ++row) {
        CategoryItem *button = itemAtRow(row);
        if (!button)
            continue;
        // The condition tests whether a setting exists, not whether it is true. Without one the
        // row keeps its present state.
        if (const std::optional<bool> visible = shownBySettings(button->category(), *shown, demos))
            item(row)->setHidden(!*visible);
    }
    leaveHiddenRow();
}

// Applies the same rule as shownBySettings to the Demos row alone, and stores the flag for later
// updateSettings calls.
void CategoryList::setDemosAllowed(bool allowed)
{
    demos = allowed;
    const bool visible = app_settings::instance().browserSettings.get()->showDemos && allowed;
    for (int row = 0; row < count(); ++row) {
        if (CategoryItem *button = itemAtRow(row); button && button->category() == 85)
            item(row)->setHidden(!visible);
    }
    leaveHiddenRow();
}

// Call it after the hidden flags are set, because hiding a row does not deselect it. Selecting the
// new row runs ItemSelected, so listeners get CategoryChanged. If Demos was selected and is now
// hidden, the next row, Song Library, is chosen if shown and 17 is sent. With every row hidden the
// selection stays.
void CategoryList::leaveHiddenRow()
{
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty() || !selected.first()->isHidden())
        return;
    for (int row = 0; row < count(); ++row) {
        if (!item(row)->isHidden()) {
            setCurrentRow(row);
            return;
        }
    }
}

void CategoryList::applyZoom(float factor)
{
    for (int row = 0; row < count(); ++row) {
        CategoryItem *button = itemAtRow(row);
        if (!button)
            break;
        // The label must grow first, as the row height below is taken from its new font: a font
        // height of 30 makes the row 34 high. The width hint is kept.
        button->IncreaseSize(factor);
        QListWidgetItem *listRow = item(row);
        listRow->setSizeHint(QSize(listRow->sizeHint().width(), CategoryItem::iconBasis(button->FontMetricsHeight())));
    }
}

} // namespace dj::view
