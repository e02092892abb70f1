#pragma once

#include <QFont>
#include <QList>
#include <QListWidget>
#include <QUrl>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace dj::view {

class logo_view;
class SvgButton;

// One library source's button: its icon, its name and an optional options
// button. The Playlists button takes dropped tracks and files; the same
// widget heads the browser's tree.
class CategoryItem : public QWidget
{
    Q_OBJECT
public:
    CategoryItem(QWidget *parent, int category);
    ~CategoryItem() override;

    int category() const { return kind; }
    SvgButton *optionsButton() const { return buttonOptions; }
    QLabel *label() const { return labelCategoryName; }
    void setText(const QString &text);
    void setLabelFont(const QFont &font);
    void setLabelStyleSheet(const QString &sheet);
    void setOptionsIcon(const QString &path);
    void setOptionsVisible(bool visible);
    void setIconVisible(bool visible);
    // The shown name of a category, empty for one without a button.
    static QString displayName(int category);

signals:
    void buttonClicked();
    void DropOnPlaylists(QList<QUrl> urls);

public slots:
    // Scales the label font by percent; the icon follows the font's height.
    void IncreaseSize(float percent);
    int FontMetricsHeight();

public:
    // The icon's size basis for a label font height h (also the row height).
    static int iconBasis(int h);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setupUi();

    QHBoxLayout *horizontalLayout = nullptr;
    logo_view *widgetIcon = nullptr;
    QLabel *labelCategoryName = nullptr;
    SvgButton *buttonOptions = nullptr;
    int kind;
};

// The browser's column of category buttons, one list row each.
class CategoryList : public QListWidget
{
    Q_OBJECT
public:
    CategoryList(QWidget *parent, QFont font);

    // The category of the selected button, 0 with none selected.
    int selectedCategory() const;
    void setDemosAllowed(bool allowed);
    bool demosAllowed() const { return demos; }
    void applyZoom(float factor);
    CategoryItem *itemAtRow(int row) const;

signals:
    void CategoryChanged(int cat);
    void DropOnPlaylists(QList<QUrl> urls);

public slots:
    void ItemSelected();
    void updateSettings();

private:
    void addCategory(int category);
    // A selected row that was hidden gives the selection to the first shown row.
    void leaveHiddenRow();

    bool demos = false;
};

} // namespace dj::view
