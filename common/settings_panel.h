#pragma once

#include "common/audio_enum.h"

#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace dj {

// Base of every settings page. The settings window and the settings store
// drive a page through these operations; the base versions do nothing and
// check_settings passes. A page also shows hover help for the children it
// watches: it emits updateInfo with the help of the widget under the mouse.
//
// A page made at start-up may leave its controls out until it is first shown:
// it then works on its values alone, and buildForm makes the controls and
// shows those values in them.
class settings_panel : public QWidget
{
    Q_OBJECT
public:
    // Untranslated help texts of one widget, shown one after the other.
    using HelpTexts = std::vector<const char *>;

    explicit settings_panel(int category, QWidget *parent = nullptr);
    ~settings_panel() override;

    // Builds the controls of a page that leaves them out until needed; nothing
    // once they exist. Showing the page calls it.
    void ensureForm();
    bool hasForm() const { return m_hasForm; }
    // Runs step once the controls exist: at once, or right after they are built.
    void whenFormBuilt(std::function<void()> step);

    void setVisible(bool visible) override;

    // Reads the page's keys from the settings store into its values and, once
    // built, its controls.
    virtual void load_settings();
    // Writes the page's values back to the store and publishes the applied ones.
    virtual void save_settings();
    // Asked on OK before anything is saved; false keeps the window open.
    virtual bool check_settings();
    // Undoes the edits on Cancel.
    virtual void revert_settings();
    // Puts the controls back to their defaults.
    virtual void default_settings();
    // An engine property, forwarded by the settings store to every page.
    virtual void audio_property_changed(AUDIOEnum code, int channel, QVariant value);

    // Stores the help of the children named objectName (case-sensitive),
    // replacing an earlier entry. The page must watch those children itself.
    void setHelp(const QString &objectName, const HelpTexts &texts);

    // Links one member of a set of SVG check boxes so that the set behaves
    // like exclusive radio buttons: checking one unchecks the others, and
    // unchecking the only checked one checks it again. Called once for each
    // member with its SVG button and the whole set.
    template <typename Button, typename CheckBox>
    static void makeExclusive(Button *button, const QList<CheckBox *> &group)
    {
        const auto follow = [button, group](bool checked) {
            if (checked) {
                for (CheckBox *member : group) {
                    Button *other = member->svgButton();
                    other->setChecked(other == button);
                }
                return;
            }
            const auto checkedMember = [](CheckBox *member) { return member->isChecked(); };
            if (std::none_of(group.cbegin(), group.cend(), checkedMember))
                button->setChecked(true);
        };
        connect(button, &Button::toggled, button, follow, Qt::DirectConnection);
    }

    // The page's settings category.
    const int category;

signals:
    void updateInfo(QString text);

protected:
    enum class Form { InConstructor, OnFirstShow };
    // With Form::OnFirstShow the page builds its controls in buildForm.
    settings_panel(int category, Form form, QWidget *parent = nullptr);
    virtual void buildForm();

    // Hover help of the watched children; never consumes an event.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The font pages set on their labels.
    QFont labelFont;
    QMap<QString, HelpTexts> helpTexts;
    // Names of the watched widgets the mouse entered and has not left, the most recent last.
    QStringList hoverStack;

private:
    bool m_hasForm;
    std::vector<std::function<void()>> m_formSteps;
    // The translated help of the children named name, empty without an entry.
    QString helpText(const QString &name) const;
    void enterHelp(QObject *watched, const QString &name);
    void leaveHelp(const QString &name);
    // Whether a visible child named name contains cursor (page coordinates, border included).
    bool underCursor(const QString &name, const QPoint &cursor) const;
    // The shortcut table's help follows the column under the mouse.
    void followTableColumn(QObject *watched, const QString &name);
};

} // namespace dj
