/*
 * Runs several settings pages as one by passing each operation of the page protocol to the held
 * pages. The frame, with the pages' column and the Default button, is made in the constructor,
 * while the pages' own forms wait for buildForm. A page that joins after that gets its form at
 * once, so early and late pages end up alike. The pages' updateInfo signals are sent on as the
 * group's own.
 */
#include "settings/window/settings_panel_group.h"

#include "common/settings_category.h"
#include "settings/window/page_button_style.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Ui {

// The group's form: the pages' column and, below it, the row that holds the
// Default button (and the OK and Cancel buttons the assembly adds).
class settings_panel_group
{
public:
    QVBoxLayout *verticalLayout_2;
    QVBoxLayout *verticalLayout0;
    QVBoxLayout *verticalLayout;
    QHBoxLayout *defaultHorizontalLayout;
    QPushButton *btnDefault;

    void setupUi(QWidget *form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("settings_panel_group"));
        form->resize(400, 300);
        verticalLayout_2 = new QVBoxLayout(form);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setSpacing(0);
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        verticalLayout0 = new QVBoxLayout;
        verticalLayout0->setObjectName(QStringLiteral("verticalLayout0"));
        verticalLayout0->setSpacing(0);
        verticalLayout = new QVBoxLayout;
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout0->addLayout(verticalLayout);
        defaultHorizontalLayout = new QHBoxLayout;
        defaultHorizontalLayout->setObjectName(QStringLiteral("defaultHorizontalLayout"));
        defaultHorizontalLayout->setSpacing(0);
        // The spacer stands before the button and takes the spare width, which pushes Default to
        // the far end of the row.
        defaultHorizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        btnDefault = new QPushButton(form);
        btnDefault->setObjectName(QStringLiteral("btnDefault"));
        defaultHorizontalLayout->addWidget(btnDefault);
        verticalLayout0->addLayout(defaultHorizontalLayout);
        // Item 0 is the pages' column: it takes the spare height, and the button row keeps its own
        // height below it.
        verticalLayout0->setStretch(0, 1);
        verticalLayout_2->addLayout(verticalLayout0);
        retranslateUi(form);
    }

    void retranslateUi(QWidget *form)
    {
        form->setWindowTitle(QCoreApplication::translate("settings_panel_group", "Form"));
        btnDefault->setText(QCoreApplication::translate("settings_panel_group", "Default"));
    }
};

} // namespace Ui

namespace dj {

settings_panel_group::settings_panel_group(QWidget *parent)
    : settings_panel(SETTINGS_GENERAL, Form::OnFirstShow, parent)
    , ui(std::make_unique<Ui::settings_panel_group>())
{
    auto *content = new QWidget(this);
    ui->setupUi(content);
    content->resize(7680, 4320);
    QMetaObject::connectSlotsByName(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // default_settings is a virtual slot, so the click reaches the group's override and through it
    // every held page.
    connect(ui->btnDefault, SIGNAL(clicked()), this, SLOT(default_settings()));
    styleDefaultButton(ui->btnDefault);
}

settings_panel_group::~settings_panel_group() = default;

void settings_panel_group::addPanel(settings_panel *panel)
{
    m_panels.append(panel);
    // buildForm covers the pages present when it runs; a page that joins later has its form built
    // here.
    if (hasForm())
        panel->ensureForm();
    ui->verticalLayout->addWidget(panel);
    connect(panel, &settings_panel::updateInfo, this, &settings_panel::updateInfo);
}

void settings_panel_group::buildForm()
{
    forEachPanel(&settings_panel::ensureForm);
}

// A pointer to a virtual member still calls each page's own override, so this one helper serves
// every operation that returns nothing.
void settings_panel_group::forEachPanel(void (settings_panel::*operation)())
{
    // Over a copy: a page may add another to the group.
    const QList<settings_panel *> held = m_panels;
    for (settings_panel *panel : held)
        (panel->*operation)();
}

void settings_panel_group::load_settings()
{
    forEachPanel(&settings_panel::load_settings);
}

void settings_panel_group::save_settings()
{
    forEachPanel(&settings_panel::save_settings);
}

bool settings_panel_group::check_settings()
{
    bool accepted = true;
    // Every page is asked, also after one has refused.
    const QList<settings_panel *> held = m_panels;
    // The page's check stands to the left of &&, so an earlier refusal cannot short-circuit it.
    // With the answers false and then true, the second page is still asked and the result stays
    // false.
    for (settings_panel *panel : held)
        accepted = panel->check_settings() && accepted;
    return accepted;
}

void settings_panel_group::revert_settings()
{
    forEachPanel(&settings_panel::revert_settings);
}

void settings_panel_group::default_settings()
{
    forEachPanel(&settings_panel::default_settings);
}

} // namespace dj
