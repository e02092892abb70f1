/*
 * Overlays a button with small widgets and turns what the user does on them into actions for the
 * pad's deck. A finished name edit arrives through renameCue(), while the context menu is built
 * afresh for each right click from the cue's current state. Renaming, loop toggling and colouring
 * all leave through sendForCue() with the cue number in the value. These handlers keep no copy of
 * the result; they only emit the request.
 */
#include "view/deck/hot_cue_button.h"

#include "view/catalogue/button_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/catalogue/visual_elements.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <memory>

namespace dj::view {

namespace {

const char *const kMenuStyle = "QMenu {background:#191919;color:white;}QMenu::item{background:#191919;color:white;}"
                               "QMenu::item:selected{background:#2b2b2b;}"
                               "QMenu::item:disabled{background:#191919;color:darkgray;}";
// The position in this list is the number sent with the colour action, so reordering or inserting
// names changes what an entry sends: "lime" is 3 and "yellow" is 8.
const char *const kPadColours[] = {"blue", "cyan", "green", "lime", "red", "fuchsia", "white", "orange", "yellow"};

} // namespace

// The small elements laid over the pad.
struct HotCueButton::Form
{
    // The pad must already be a constructed widget, as it becomes the parent of the child widgets
    // and takes the outer layout. The struct keeps plain pointers to the three that are used
    // later.
    explicit Form(QWidget *pad)
    {
        auto *column = new QVBoxLayout(pad);
        column->setObjectName(QStringLiteral("verticalLayout_2"));
        column->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 0);
        auto *top = new QHBoxLayout;
        top->setObjectName(QStringLiteral("horizontalLayout"));
        auto *corner = new QWidget(pad);
        corner->setObjectName(QStringLiteral("widget_2"));
        corner->setMinimumSize(20, 16);
        top->addWidget(corner);
        top->addItem(new QSpacerItem(40, 16, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto *deleteColumn = new QVBoxLayout;
        deleteColumn->setObjectName(QStringLiteral("verticalLayout"));
        deleteColumn->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        deleteButton = new hot_cue_delete(pad);
        deleteButton->setObjectName(QStringLiteral("_deleteHotCueButton"));
        deleteButton->setFixedSize(16, 16);
        deleteColumn->addWidget(deleteButton);
        deleteColumn->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        top->addLayout(deleteColumn);
        column->addLayout(top);
        column->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        auto *bottom = new QGridLayout;
        bottom->setObjectName(QStringLiteral("horizontalLayout_2"));
        const QMargins style = bottom->contentsMargins();
        bottom->setContentsMargins(5, style.top(), 5, 2);
        bottom->setColumnStretch(0, 1);
        name = new cue_position_text(pad);
        name->setObjectName(QStringLiteral("_cue_position_text"));
        // The name takes the stretching column over two rows; the lamp sits beside its lower row,
        // with a spacer above.
        bottom->addWidget(name, 0, 0, 2, 1);
        loopLamp = new visual_deck_cue_loop(pad);
        loopLamp->setObjectName(QStringLiteral("_cueLoopVisual"));
        loopLamp->setFixedSize(12, 12);
        bottom->addWidget(loopLamp, 1, 1);
        bottom->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
        bottom->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
        column->addLayout(bottom);
        // Item 1 is the spacer between the two rows. It takes the spare height, which holds the
        // delete button at the top and the name at the bottom.
        column->setStretch(1, 1);
    }

    hot_cue_delete *deleteButton;
    cue_position_text *name;
    visual_deck_cue_loop *loopLamp;
};

HotCueButton::HotCueButton(QWidget *parent, const QString &definition, int deck, int cueNumber)
    : button_view(parent, definition)
    , m_form(new Form(this))
    , m_deck(deck)
    , m_cueNumber(cueNumber)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("HotCueButton"));
    m_form->deleteButton->set_deck_and_value(deck, cueNumber, false);
    m_form->loopLamp->set_deck(deck);
    m_form->loopLamp->cue_number = cueNumber;
    m_form->name->set_deck(deck);
    // For cue 3 the placeholder becomes "%namecue3", which ties the text to this pad's cue.
    m_form->name->replace_text(QStringLiteral("%cue"), QStringLiteral("%namecue") + QString::number(cueNumber));
    connect(m_form->name, &textzone_view::sendEditFinished, this, &HotCueButton::renameCue);
    m_form->name->set_edit_style_sheet(QStringLiteral(
        "QLineEdit {background-color: transparent;color: #b3b3b3;selection-color: white;"
        "selection-background-color: rgba(0, 0, 0, 50 ); }"));
    m_form->name->set_editing(false);
}

HotCueButton::~HotCueButton()
{
    // Frees only the struct. The widgets it points to are children of the pad, which the QWidget
    // destructor deletes.
    delete m_form;
}

hot_cue_delete *HotCueButton::delete_button() const
{
    return m_form->deleteButton;
}

cue_position_text *HotCueButton::name_zone() const
{
    return m_form->name;
}

void HotCueButton::sendForCue(UIActionEnum action, const control_value &value)
{
    emit do_action(action, m_deck, value);
}

void HotCueButton::renameCue(QString name)
{
    control_value value;
    value.value = m_cueNumber;
    value.text = name;
    sendForCue(UI_SET_CUE_NAME, value);
}

QMenu *HotCueButton::build_menu()
{
    if (!selected())
        return nullptr;
    auto *menu = new QMenu;
    menu->setStyleSheet(QLatin1String(kMenuStyle));
    if (cue_has_loop()) {
        // Both texts send the same toggle with the same cue number; the comparison only picks the
        // wording.
        const QString text = saved_loop() == m_cueNumber ? tr("Remove Saved Loop") : tr("Set Saved Loop");
        QAction *loop = menu->addAction(text);
        connect(loop, &QAction::triggered, this, [this] {
            control_value value;
            value.value = m_cueNumber;
            sendForCue(UI_TOGGLE_SAVED_LOOP, value);
        });
    }
    QAction *rename = menu->addAction(tr("Hotcue Name"));
    connect(rename, &QAction::triggered, this, [this] { m_form->name->set_editing(true); });
    // Owned by the menu, so deleting the menu deletes this submenu and its swatches too.
    auto *colours = new QMenu(tr("Pad Color"), menu);
    colours->setStyleSheet(QLatin1String(kMenuStyle));
    for (int index = 0; index < int(std::size(kPadColours)); ++index) {
        QPixmap swatch(20, 20);
        swatch.fill(QColor(QLatin1String(kPadColours[index])));
        QAction *entry = colours->addAction(QIcon(swatch), QString());
        entry->setData(index);
    }
    // One connection serves all the swatches: the entry's data gives the colour's index, so
    // choosing "red" sends extra 4.
    connect(colours, &QMenu::triggered, this, [this](QAction *entry) {
        control_value value;
        value.value = m_cueNumber;
        value.extra = entry->data().toInt();
        sendForCue(UI_SET_CUE_COLOR, value);
    });
    menu->addMenu(colours);
    return menu;
}

void HotCueButton::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted before the menu is built, so a right click on an unset cue also stops here instead
    // of passing to the parent widget.
    event->accept();
    // exec() returns after the menu has closed, and the pointer then frees it with the actions it
    // owns.
    const std::unique_ptr<QMenu> menu(build_menu());
    if (menu)
        menu->exec(QCursor::pos());
}

} // namespace dj::view
