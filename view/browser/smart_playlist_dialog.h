#pragma once

#include "dbase/playlist_record.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QWidget>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QCompleter;
class QDate;
class QLineEdit;
class QVBoxLayout;

namespace dj {

namespace view {
class SvgButton;
}

// One condition of a smart playlist: the track field, an operator that suits
// it, the value (checked as it is typed) and, for "Is in the last", the unit.
class SmartPlaylistRuleWidget : public QWidget
{
    Q_OBJECT
public:
    SmartPlaylistRuleWidget(const dbase::SmartRule &rule, QStringList keyNames, QStringList genres,
                            QWidget *parent);
    ~SmartPlaylistRuleWidget() override;

    // The rule as kept, its period from the unit box and its value the field's text.
    dbase::SmartRule rule() const;

    // The parts, for the dialog's and the tests' eyes.
    QComboBox *fieldBox() const { return comboRuleName; }
    QComboBox *operatorBox() const { return comboRuleParam; }
    QLineEdit *valueField() const { return textRuleValue; }
    QComboBox *unitBox() const { return comboAditionalRuleParam; }
    QDialog *calendarPopup() const { return popup; }
    QCalendarWidget *calendar() const { return calendarWidget; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void vsyncUpdate();
    void removeRule(dj::SmartPlaylistRuleWidget *sender);

public slots:
    void receivedRuleNameChanged(int index);
    void receivedRuleParamChanged(int index);
    void deleteButtonPressed();
    void dateSelected(const QDate &date);
    void textChanged(const QString &text);
    void textEditingFinished();

private:
    void applyField();
    bool accepts(const QString &text) const;
    // Dates other than "Is in the last" come from the calendar only.
    bool isCalendarDate() const;
    const QStringList &choices() const;

    QComboBox *comboRuleName = nullptr;
    QComboBox *comboRuleParam = nullptr;
    QLineEdit *textRuleValue = nullptr;
    QComboBox *comboAditionalRuleParam = nullptr;
    view::SvgButton *buttonDelete = nullptr;
    dbase::SmartRule kept;
    QStringList genres;
    QStringList keyNames;
    QCalendarWidget *calendarWidget = nullptr;
    QDialog *popup = nullptr;
    QCompleter *completer = nullptr;
};

// The editor of a smart playlist: its name, match mode, rules and Live
// Refresh. It writes into the record only when OK passes its checks.
class SmartPlaylistDialog : public QDialog
{
    Q_OBJECT
public:
    // edit: path is the playlist's full path; otherwise the folder of a new one.
    SmartPlaylistDialog(const QString &path, bool edit, QWidget *parent);

    dbase::PlaylistPtr playlist() const { return record; }

    // The parts, for the tests' eyes.
    QLineEdit *nameField() const { return textName; }
    QComboBox *matchBox() const { return comboSmartMatchRule; }
    QCheckBox *refreshBox() const { return checkRefresh; }
    const QList<SmartPlaylistRuleWidget *> &ruleRows() const { return rows; }

    // The 24 key names in the notation of the setting.
    static QStringList keyNamesInNotation(bool standard);

signals:
    void vsyncUpdate();

public slots:
    void addNewRule();
    void removeRule(dj::SmartPlaylistRuleWidget *sender);
    void OkPressed();

private:
    void addRow(const dbase::SmartRule &rule);
    void refuse(const QString &text);

    QLineEdit *textName = nullptr;
    QComboBox *comboSmartMatchRule = nullptr;
    view::SvgButton *buttonAddConnections = nullptr;
    QVBoxLayout *rowsLayout = nullptr;
    QCheckBox *checkRefresh = nullptr;
    QList<SmartPlaylistRuleWidget *> rows;
    dbase::PlaylistPtr record;
    QStringList keyNames;
    QStringList genres;
};

} // namespace dj
