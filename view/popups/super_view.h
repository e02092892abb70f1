#pragma once

#include "view/popups/popup_style_sheets.h"

#include <QComboBox>
#include <QListView>
#include <QString>

class QMouseEvent;

namespace dj::view {


// After a choice the box's popup drops its own sheet: its items then follow
// the box's sheet until the next press.
void clearViewSheetOnChoice(QComboBox *box);

// A combo box's popup list that shows the pressed item darker between mouse
// press and release.
class SuperView : public QListView
{
public:
    explicit SuperView(QWidget *parent = nullptr);
    ~SuperView() override;

    // Gives a combo box of a generated form a SuperView popup; the box keeps its own sheet.
    static SuperView *attachTo(QComboBox *box);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A dark combo box whose popup is a new T (SuperView or a class derived from it).
template <typename T>
class TemplateViewComboBox : public QComboBox
{
public:
    explicit TemplateViewComboBox(QWidget *parent = nullptr)
        : QComboBox(parent)
    {
        auto *popupView = new T(this);
        setStyleSheet(superComboBoxStyleSheet());
        setView(popupView);
        clearViewSheetOnChoice(this);
    }
    ~TemplateViewComboBox() override = default;
};

// The dark combo box with a plain SuperView popup.
class SuperViewComboBox : public TemplateViewComboBox<SuperView>
{
public:
    explicit SuperViewComboBox(QWidget *parent = nullptr);
    ~SuperViewComboBox() override;
};

} // namespace dj::view
