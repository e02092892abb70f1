#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTimer>

class QTextEdit;

// The credits overlay of the about page: a frameless window with the logo,
// the version, the names of the program's makers scrolling upwards without
// end, and the rights notice. It stays centred on the page while shown; a
// click closes it.
class Credits : public QMainWindow
{
    Q_OBJECT
public:
    Credits(QWidget *parent, const QString &version);

    // One timer step: follow the page, and move the text up one pixel every
    // 31 steps, wrapping back below the start after 90 % of its height.
    void tick();

    int scrollOffset() const { return m_scrollOffset; }
    QTextEdit *creditsText() const { return m_creditsText; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPoint pageCentre() const;

    QPoint m_pageCentre;
    QTimer m_scrollTimer;
    QTextEdit *m_creditsText;
    int m_tickCount = 0;
    int m_scrollOffset = 0;
};
