#pragma once

#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of storing the track library at exit. Hidden until the first
// report; Cancel or closing it stops the storing of the remaining changes.
class ShutdownProgress : public QDialog
{
    Q_OBJECT
public:
    explicit ShutdownProgress(QWidget *parent = nullptr);

    // Read by the saving thread.
    bool isCancelled() const;
    int progressValue() const;

public slots:
    void CancelRequested(bool checked = false);
    void SetProgress(float percent);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_label;
    QProgressBar *m_progressBar;
    QPushButton *m_cancelButton;
    std::atomic<bool> m_cancelled{false};
};
