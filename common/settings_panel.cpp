/*
 * Gives settings pages their deferred form building and their hover help. A page either builds its
 * controls in its constructor or leaves them to buildForm, which ensureForm runs once, followed by
 * the steps queued in whenFormBuilt. For help, eventFilter turns Enter and Leave events into a
 * stack of widget names, and updateInfo carries the text for the innermost one.
 */
#include "common/settings_panel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QTableWidget>

#include <cstring>

namespace dj {

namespace {

const char kKeyboardTable[] = "hKeyboardTable";
const char kHelpContext[] = "dj::view::GUIView";
const char kAssignKeyHelp[] = "Double click on a cell to assign a Keyboard Key to a command";
const char kEditActionHelp[] = "Double click on a cell to edit the action assigned to the Keyboard key";

bool sameTexts(const settings_panel::HelpTexts &a, const settings_panel::HelpTexts &b)
{
    // Compares the characters, not the pointers; lists of different length are unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const char *x, const char *y) { return std::strcmp(x, y) == 0; });
}

QFont pageLabelFont()
{
    QFont font(QStringLiteral("roboto"));
    font.setWeight(87);
    font.setPixelSize(11);
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    return font;
}

} // namespace

// The form counts as built from the start, so ensureForm does nothing and whenFormBuilt runs its
// step at once.
settings_panel::settings_panel(int category, QWidget *parent)
    : settings_panel(category, Form::InConstructor, parent)
{
}

settings_panel::settings_panel(int category, Form form, QWidget *parent)
    : QWidget(parent)
    , category(category)
    , labelFont(pageLabelFont())
    , m_hasForm(form == Form::InConstructor)
{
}

settings_panel::~settings_panel() = default;

void settings_panel::ensureForm()
{
    if (m_hasForm)
        return;
    // Set before buildForm, so that showing the page or calling ensureForm from inside it cannot
    // build the form twice. A whenFormBuilt call made from there runs at once, ahead of the queued
    // steps, which follow in the order they were added.
    m_hasForm = true;
    buildForm();
    const std::vector<std::function<void()>> steps = std::move(m_formSteps);
    m_formSteps.clear();
    for (const std::function<void()> &step : steps)
        step();
}

void settings_panel::whenFormBuilt(std::function<void()> step)
{
    if (m_hasForm)
        step();
    else
        m_formSteps.push_back(std::move(step));
}

// Built before the page turns visible, its controls show with it.
void settings_panel::setVisible(bool visible)
{
    if (visible)
        ensureForm();
    QWidget::setVisible(visible);
}

void settings_panel::buildForm() {}

void settings_panel::load_settings() {}

void settings_panel::save_settings() {}

bool settings_panel::check_settings()
{
    return true;
}

void settings_panel::revert_settings() {}

void settings_panel::default_settings() {}

void settings_panel::audio_property_changed(AUDIOEnum code, int channel, QVariant value) {}

void settings_panel::setHelp(const QString &objectName, const HelpTexts &texts)
{
    // Only the pointers are stored, so the texts have to outlive the page, as string literals do.
    helpTexts.insert(objectName, texts);
}

QString settings_panel::helpText(const QString &name) const
{
    QString text;
    for (const char *entry : helpTexts.value(name))
        text += QCoreApplication::translate(kHelpContext, entry);
    return text;
}

bool settings_panel::eventFilter(QObject *watched, QEvent *event)
{
    const QString name = watched->isWidgetType() ? watched->objectName() : QString();
    const QEvent::Type type = event->type();
    const bool hover = type == QEvent::HoverEnter || type == QEvent::HoverLeave || type == QEvent::HoverMove;
    // The table's Enter and Leave events are not hover events and still reach the branches below.
    if (hover && name == QLatin1String(kKeyboardTable))
        followTableColumn(watched, name);
    else if (type == QEvent::Enter)
        enterHelp(watched, name);
    else if (type == QEvent::Leave)
        leaveHelp(name);
    return QWidget::eventFilter(watched, event);
}

void settings_panel::enterHelp(QObject *watched, const QString &name)
{
    if (watched->isWidgetType())
        hoverStack.append(name);
    emit updateInfo(helpText(name));
}

void settings_panel::leaveHelp(const QString &name)
{
    bool found = false;
    // Also drops names above the one being left, whose own Leave never arrived: with a, b, c on
    // the stack, leaving b removes c and b. A name not on the stack empties it and clears the
    // help.
    while (!found && !hoverStack.isEmpty())
        found = hoverStack.takeLast() == name;
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    // What remains may be outdated too, so names are dropped until one lies under the mouse.
    while (found && !hoverStack.isEmpty() && !underCursor(hoverStack.last(), cursor))
        hoverStack.removeLast();
    emit updateInfo(found && !hoverStack.isEmpty() ? helpText(hoverStack.last()) : QString());
}

bool settings_panel::underCursor(const QString &name, const QPoint &cursor) const
{
    const QList<QWidget *> widgets = findChildren<QWidget *>(name);
    return std::any_of(widgets.cbegin(), widgets.cend(), [&](const QWidget *widget) {
        const QRect area(widget->mapTo(this, QPoint(0, 0)), widget->size());
        return widget->isVisible() && area.contains(cursor);
    });
}

void settings_panel::followTableColumn(QObject *watched, const QString &name)
{
    auto *table = qobject_cast<QTableWidget *>(watched);
    if (!table)
        return;
    const QPoint cursor = table->mapFromGlobal(QCursor::pos());
    // Only the column matters, so the item is looked up at the top edge of the view. Without an
    // item there the help stays as it is.
    const QTableWidgetItem *item = table->itemAt(QPoint(cursor.x(), 0));
    if (!item)
        return;
    HelpTexts texts;
    if (item->column() == 0)
        texts = {kAssignKeyHelp};
    else if (item->column() == 1)
        texts = {kEditActionHelp};
    else
        return;
    // Hover moves arrive in quick succession; updateInfo is emitted only when the column's help
    // differs from the stored one.
    if (sameTexts(helpTexts.value(name), texts))
        return;
    setHelp(name, texts);
    emit updateInfo(helpText(name));
}

} // namespace dj
