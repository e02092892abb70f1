/*
 * Swaps style sheets on a combo box's list so that a pressed item looks darker until the release,
 * and clears the list's own sheet after a choice.
 */
#include "view/popups/super_view.h"

#include <QMouseEvent>

namespace dj::view {

void clearViewSheetOnChoice(QComboBox *box)
{
    QObject::connect(
        box, QOverload<int>::of(&QComboBox::activated), box,
        [box](int) { box->view()->setStyleSheet(QString()); }, Qt::DirectConnection);
}

SuperView::SuperView(QWidget *parent)
    : QListView(parent)
{
    setStyleSheet(scrollBarStyleSheet());
    connect(
        this, &QAbstractItemView::pressed, this, [this] { setStyleSheet(pressedItemStyleSheet()); },
        Qt::DirectConnection);
}

SuperView::~SuperView() = default;

SuperView *SuperView::attachTo(QComboBox *box)
{
    auto *view = new SuperView;
    // The view is created without a parent because setView() makes the box's popup its owner.
    box->setView(view);
    clearViewSheetOnChoice(box);
    return view;
}

void SuperView::mouseReleaseEvent(QMouseEvent *event)
{
    // Restored before the base handler, which may act on the release.
    setStyleSheet(scrollBarStyleSheet());
    QListView::mouseReleaseEvent(event);
}

SuperViewComboBox::SuperViewComboBox(QWidget *parent)
    : TemplateViewComboBox<SuperView>(parent)
{
}

SuperViewComboBox::~SuperViewComboBox() = default;

} // namespace dj::view
