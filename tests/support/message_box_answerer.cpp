#include "tests/support/message_box_answerer.h"

#include <QAbstractButton>
#include <QApplication>

namespace dj::test {

namespace {

void addIfOpen(QList<QMessageBox *> &boxes, QWidget *widget)
{
    auto *box = qobject_cast<QMessageBox *>(widget);
    if (box && box->isVisible() && !boxes.contains(box))
        boxes.append(box);
}

} // namespace

QList<QMessageBox *> openMessageBoxes()
{
    QList<QMessageBox *> boxes;
    addIfOpen(boxes, QApplication::activeModalWidget());
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        addIfOpen(boxes, window);
        const QList<QMessageBox *> children = window->findChildren<QMessageBox *>();
        for (QMessageBox *child : children)
            addIfOpen(boxes, child);
    }
    return boxes;
}

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton defaultAnswer, QObject *parent)
    : QObject(parent), m_defaultAnswer(defaultAnswer)
{
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    m_timer.start(10);
}

void MessageBoxAnswerer::answer(QMessageBox::StandardButton button)
{
    m_answers.enqueue(button);
}

QVector<MessageBoxAnswerer::Seen> MessageBoxAnswerer::seen() const
{
    return m_seen;
}

void MessageBoxAnswerer::poll()
{
    const QList<QMessageBox *> boxes = openMessageBoxes();
    if (boxes.isEmpty())
        return;
    QMessageBox *box = boxes.first();
    m_seen.append({box->windowTitle(), box->text(), box->icon()});
    const QMessageBox::StandardButton choice =
        m_answers.isEmpty() ? m_defaultAnswer : m_answers.dequeue();
    if (QAbstractButton *button = box->button(choice)) {
        button->click();
    } else {
        qWarning("MessageBoxAnswerer: box \"%s\" has no button 0x%x; closing it with that result",
                 qUtf8Printable(box->text()), unsigned(choice));
        box->done(choice);
    }
}

} // namespace dj::test
