#pragma once

#include "browser/search_table_model.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/fake_tag_reader.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/log_capture.h"

#include <QAbstractItemModelTester>

#include <initializer_list>
#include <memory>
#include <utility>

namespace dj::test {

using dbase::SearchTableModel;
using dbase::TrackField;
using dbase::TrackList;
using dbase::TrackPtr;

using Fields = std::initializer_list<std::pair<TrackField, QString>>;

// A record at the path with the given texts, not cached.
inline TrackPtr makeTrack(const QString &path, Fields fields = {})
{
    const TrackPtr track = TrackPtr::create();
    track->setValue(TrackField::absolutepath, path);
    for (const auto &field : fields)
        track->setValue(field.first, field.second);
    return track;
}

// What the library counts as analysed: tempo, key, grid, waveform, energy.
inline void makeAnalysed(const TrackPtr &track)
{
    track->setValue(TrackField::bpm, QStringLiteral("124"));
    track->setValue(TrackField::key, QStringLiteral("3"));
    track->setValue(TrackField::energy, QStringLiteral("4"));
    track->setBeatGrid({0.5, 1.0});
    track->setWaveform(QByteArray(16, 'w'));
}

// A library in a private home with a track table model on it, checked by Qt's
// model tester all along: a failure of the model's contract (rows changed
// without a reset or row signals, bad indexes) fails the test.
class BrowserTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_log = std::make_unique<LogCapture>();
        openLibrary();
        model = std::make_unique<SearchTableModel>(nullptr, 0);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        m_tester.reset();
        model.reset();
        const QStringList failures = m_log->linesStartingWith(QStringLiteral("FAIL!"));
        m_log.reset();
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
        LibraryTest::TearDown();
    }

    // Caches the tracks and shows them as the table's list (through the model).
    void show(const TrackList &tracks)
    {
        for (const TrackPtr &track : tracks)
            library()->addTrackToCache(track->absolutePath(), track);
        model->ReplaceTracks(tracks);
    }
    TrackList shown() const
    {
        TrackList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->index(row, 0).data(SearchTableModel::TrackRole).value<TrackPtr>());
        return rows;
    }
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const TrackPtr &track : shown())
            titles.append(track->title());
        return titles;
    }
    QStringList shownPaths() const
    {
        QStringList paths;
        for (const TrackPtr &track : shown())
            paths.append(track->absolutePath());
        return paths;
    }
    QVariant cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return model->index(row, column).data(role);
    }

    FakeTagReader tags;
    std::unique_ptr<SearchTableModel> model;

private:
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

} // namespace dj::test
