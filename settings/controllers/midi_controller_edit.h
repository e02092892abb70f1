#pragma once

#include "common/console_id.h"
#include "common/control_value.h"
#include "common/ui_actions.h"
#include "midi/mapping_model.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace dj {

using ControlTable = QHash<QString, midi::MidiControl>;

// The choice box of a "Midi command" cell: the wheel scrolls the table, never the choice.
class MidiComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// The editor of a "Midi command" cell: an editable choice of the mapping's
// control names and "Edit", which opens the message editor for the chosen
// control. Made while learn mode is on it is a placeholder waiting for the
// controller's message.
class MidiCommandWidget : public QWidget
{
    Q_OBJECT
public:
    MidiCommandWidget(int row, const console_id &controller, ControlTable *controls, QWidget *parent);

    int row() const { return m_row; }
    // Null in the placeholder.
    MidiComboBox *comboBox() const { return m_comboBox; }

signals:
    void editingFinished();

public slots:
    void receive_midi_event();
    void edit_midi_event();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fillNames();

    MidiComboBox *m_comboBox = nullptr;
    const int m_row;
    QString m_displayText;
    const console_id m_controller;
    ControlTable *const m_controls;
};

// The binding table's delegate: builds the cell editors, writes edited cells
// back into the controller's bindings and opens the value editor for actions.
class MidiActionItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    MidiActionItemDelegate(ControlTable *controls, const console_id &controller, QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

public slots:
    void commitAndCloseMidiEditor();
    void commitMidiData(QWidget *editor);

private:
    QList<midi::ControlMapping> &bindings() const;
    // The cell's action string read into parsed; false when it names no binding.
    static bool parseCell(const QModelIndex &index, midi::ControlMapping &parsed);
    // Runs the value editor on the parsed action, channel, value and
    // conditions; when accepted, the binding takes them and true is returned.
    bool editAction(const QString &title, midi::ControlMapping &binding, const midi::ControlMapping &parsed) const;

    ControlTable *const m_controls;
    const console_id m_controller;
};

// The editor of one controller's whole mapping: its header, the table of its
// bindings (the control each listens to and its action), adding, deleting and
// learning bindings, the MIDI monitor, the factory mapping, import and export.
// It edits the controller's binding list in place and keeps a saved copy, so
// that the settings page can apply (commitChanges) or revert (revertChanges).
class midi_controller_edit : public QWidget
{
    Q_OBJECT
public:
    // Loads the controller's mapping (mappingPath, or the controller's own
    // file when that names none). A parent with the slot
    // receiveConsoleConnected(QString,QString,console_id*) gets consoleConnected.
    midi_controller_edit(const console_id &controller, const QString &mappingPath, QWidget *parent = nullptr);
    ~midi_controller_edit() override;

    const console_id &controller() const { return m_controller; }
    QString mappingFilePath() const { return m_mappingPath; }
    // Base64 text of the mapping's PNG picture.
    QString picture() const { return m_picture; }

    // Reads the file (or the controller's own one when path names no file)
    // and makes it the saved state; a file that does not read changes nothing
    // loaded, and the panel says why.
    bool loadMapping(const QString &path, bool withHeader);
    void fillCommandTable();
    // Makes the edits the saved state and writes the mapping file; false when it cannot be written.
    bool commitChanges();
    void revertChanges();
    bool saveMapping(const QString &path, const QString &overridePath);
    // A mapping file with this controller's header parts and no bindings, at
    // path or, with a header, at the header's file under that header.
    bool writeNewMapping(const QString &path, const ConsoleMapping *header);

signals:
    void consoleConnected(QString name, QString picture, console_id *devId);

public slots:
    void on__addMIDIMapPushButton_clicked();
    void on__delMIDIMapPushButton_clicked();
    void on__factoryMIDIMapPushButton_clicked();
    void on__learnMIDIMapPushButton_clicked();
    void receive_control_learn(UIActionEnum action, int channel, control_value value);
    void receive_midi_control_learn(console_id device, qint32 message, qint32 timeStamp);
    void receive_closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void on__debugPushButton_clicked();
    void on__ExportMIDIMapPushButton_clicked();
    void on__ImportMIDIMapPushButton_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    QList<midi::ControlMapping> &bindings();
    int selectedRow() const;
    // Appends a binding, shows it and makes its cell in column current.
    void appendBinding(const midi::ControlMapping &binding, int column);
    void openCommandEditor(int row);
    // The learned message's control: the first whose first input matches it, else a new one.
    midi::MidiControl learnedControl(quint32 message);
    void announceChange();
    // Where the mapping is saved: its file when that lies in the user's
    // mapping folder, else the controller's file there.
    QString savePath() const;
    // loadMapping without touching the saved state.
    bool readMapping(const QString &path, bool withHeader);
    // Hands the start and exit messages, help address and colours to the controller's lists.
    void publishParts();
    void keepAsSaved();

    console_id m_controller;
    QString m_picture;
    QStringList m_onStart;
    QStringList m_onExit;
    QString m_helpUrl;
    bool m_keepLearning = false;
    // Set while a learn this panel started runs.
    bool m_learning = false;
    QLineEdit *m_mappingName = nullptr;
    QLineEdit *m_mappingDescription = nullptr;
    QLineEdit *m_vid = nullptr;
    QLineEdit *m_pid = nullptr;
    QLineEdit *m_version = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_debug = nullptr;
    QPushButton *m_learn = nullptr;
    QPushButton *m_export = nullptr;
    QHash<QString, midi::MappingColor> m_colors;
    ControlTable m_controls;
    int m_learnRow = -1;
    bool m_messageLearned = false;
    QLabel *m_refusal = nullptr;
    // The mapping as last loaded or applied, which revertChanges restores.
    MappingData m_saved;
    QString m_mappingPath;
    QString m_sysex;
};

// The editors of the controllers in use, one per tab of the hardware page; GUI thread only.
namespace midi {
extern QList<midi_controller_edit *> openMappingEditors;
}

} // namespace dj
