#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class CheckLibWidget;
}

namespace dj::dbase {
class AnalizeDatabaseThread;
class VPlaylistDatabase;
} // namespace dj::dbase

namespace dj::view {

// The library check page of the browser: counts the tracks that are not
// analysed, missing or in the library, and from there analyses, removes or
// relocates them; also re-analyses the whole library and imports another
// library file. One job runs at a time on the page's worker; a job asked for
// while another still ends starts right after it, so the page never waits.
class CheckLibWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CheckLibWidget(QWidget *parent = nullptr);
    ~CheckLibWidget() override;

    // Asks a running job to stop; returns at once.
    void stopAnalysis();
    // Whether a job runs or waits for its start.
    bool isWorking() const { return working || pendingJob != 0; }

signals:
    void back();

public slots:
    void show() { QWidget::show(); }
    void StartCountFilesToProcess();
    void checkAnalizeClicked();
    void checkRelocateClicked();
    void checkRemoveClicked();
    void ReanalyzeLib();
    void importLibrary();
    void updatePB(QString status, int procent);
    void updatestatus(QString status);
    void analizeFinished();
    void CloseCheckLibPanel();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showJobState(int kind);
    // Starts the job now, or once the running one has ended; `argument` is
    // the relocation folder or the import file.
    void startJob(int kind, const QString &argument = {});
    void startPendingJob();
    void showResult(int kind);
    // Shows the action buttons that make sense for what the last count left.
    void showAnalyseButton();
    void showMissingButtons();
    void setGridVisible(bool visible);

    std::unique_ptr<Ui::CheckLibWidget> ui;
    dbase::VPlaylistDatabase *library;
    QHash<QString, int> fileProgress;
    int progressSum = 0;
    int trackTotal = 0;
    int relocatedCount = 0;
    // The reports of files found by name with another size during the relocation.
    QStringList relocationRefusals;
    int missingAtStart = 0;
    std::unique_ptr<dbase::AnalizeDatabaseThread> worker;
    // A job was started and its end not yet handled.
    bool working = false;
    int pendingJob = 0;
    QString pendingArgument;
};

} // namespace dj::view
