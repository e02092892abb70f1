#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace dj::view {

class SuperBox;

// The drop-down box of a skin button's picker: a CustomPopupBox for an SVG
// face, else a SuperBox. Its change signals tell the button whether the user
// or the program made the change.
class ButtonViewComboBox : public QObject
{
    Q_OBJECT
public:
    // The box is a child of owner, and so is this object.
    ButtonViewComboBox(const QString &svgPath, QWidget *owner, int action, qint64 offsets, bool checkMarks);

    SuperBox *box() const;
    // Program changes: the change signals carry signalsEnabled false.
    void setCurrentIndex(int index);
    void setCurrentText(const QString &text);

signals:
    void currentIndexChanged(int index, bool signalsEnabled);
    void currentIndexChanged(QString text, bool signalsEnabled);

private:
    void relay(int index);

    SuperBox *m_box;
    bool m_programChange = false;
};

} // namespace dj::view
