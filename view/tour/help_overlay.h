#pragma once

#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMultiMap>
#include <QMutex>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QString>

#include <array>
#include <functional>

class QGridLayout;
class QScrollArea;

namespace dj::view {

// The text of a help balloon. A click on the text closes help mode, a click
// on one of its links opens the link instead; where no program opens it, the
// balloon says where it leads.
class SuperLabel : public QLabel
{
    Q_OBJECT
public:
    explicit SuperLabel(QWidget *parent);

signals:
    void hideBalloon();
    // No program opened the clicked link.
    void linkNotOpened(const QString &link);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool linkClicked = false;
};

// The help text in a box with a pointer at the topic it explains. The
// balloon covers a whole row or column of the overlay; the box and the
// pointer are laid out inside it when it is painted at a new size.
class Balloon : public QWidget
{
    Q_OBJECT
public:
    explicit Balloon(QWidget *parent);

    // anchor: the topic's rectangle in the overlay's coordinates.
    void setTopic(const QRect &anchor, const QString &text);
    void layoutBalloon();
    // The box and the strip between it and the topic, in the overlay's coordinates.
    QRegion region();
    void setHintMode(bool on);

    // The box, in the balloon's coordinates, and where the pointer's tip is.
    QRect boxRect() const { return box; }
    QPoint pointerTip() const { return tip; }
    QString text() const;

signals:
    void hideBalloon();
    // The text took a note of where a link that did not open leads.
    void grown();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SuperLabel *label;
    QPainterPath pointerFill;
    QPainterPath pointerOutline;
    QRect box;
    QPoint tip;
    QRect anchor;
    QSize laidOutSize{0, 0};
    QSize boxSize;
    QScrollArea *scrollArea;
    bool hintMode = false;
};

// Help mode: a translucent overlay over the main window that frames the help
// topic under the pointer and explains it in a balloon. Hint style shows one
// news text at its button and closes as soon as the pointer leaves it.
class Help : public QMainWindow
{
    Q_OBJECT
public:
    explicit Help(QWidget *mainWindow);

    void setTopics(const QMultiMap<QString, QRect> &map);
    void showHelp(bool openOnHelpTopic, bool hintMode);
    void clearTopic();
    void syncGeometry();
    void showTopicAt(const QPoint &pos, bool helpTopicFirst);

    const Balloon *balloonWidget() const { return balloon; }
    // The framed topic rectangle, empty while no topic is shown.
    QRect shownTopic() const;
    // Asks whether the window system lays translucent windows over what lies
    // beneath them (tests answer for it); the X server is asked otherwise.
    void setCompositionCheck(std::function<bool()> check);

public slots:
    void hideHelp();

protected:
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum Panel { TopLeft, TopMiddle, TopRight, MiddleLeft, Centre, MiddleRight, BottomLeft, BottomMiddle, BottomRight };

    void hover(QPoint pos);
    void close_now();
    void restorePanels();
    void setPanelStyle(bool hint);
    QString helpModeText() const;
    void takeBackdrop();

    Balloon *balloon;
    QGridLayout *grid;
    QList<QWidget *> hiddenPanels;
    QMultiMap<QString, QRect> topics;
    QRect lastParentRect{0, 0, 0, 0};
    QWidget *central;
    std::array<QWidget *, 9> panels{};
    QWidget *mainWindow;
    bool dismissed = false;
    bool openOnHelpTopic = false;
    QCursor helpCursor;
    QRegion topicsRegion;
    QRegion balloonRegion;
    QRegion currentRegion;
    QRect shown;
    QMutex hoverLock;
    QPoint lastHoverPos;
    bool hintMode = false;
    std::function<bool()> composes;
    // Without a compositing manager the overlay is drawn over black: it lays
    // itself over a picture of the main window taken as it opens.
    QPixmap backdrop;
};

} // namespace dj::view
