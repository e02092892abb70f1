#pragma once

#include <QCheckBox>
#include <QString>

namespace dj::view {

class SvgButton;

// A check box drawn by an SvgButton child, with a "YES"/"NO" caption beside
// it instead of the native indicator and text. The check box's state and the
// child's toggle state follow each other both ways.
class SvgCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit SvgCheckBox(QWidget *parent = nullptr);

    // Loads the box image into the child; centreVertically centres it in the
    // check box's height before the (dx, dy) shift.
    SvgButton *setSvg(const QString &path, bool centreVertically, float dx, float dy);
    void setLabels(const QString &yes, const QString &no, int left);
    SvgButton *svgButton() const;

signals:
    void clickedSvg();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    SvgButton *m_svgButton;
    QString m_yesText;
    QString m_noText;
    int m_textLeft = 30;
    // Reached by Tab: the caption is framed so the keyboard's place shows.
    bool m_keyboardFocus = false;
};

} // namespace dj::view
