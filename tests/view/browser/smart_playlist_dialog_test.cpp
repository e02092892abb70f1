/*
 * Drives the smart playlist editor and its rule rows through their widgets, then compares the
 * resulting rules with expected ones. A test builds a dialog or a single row, sets field,
 * operator, unit and value, and reads the outcome from the row's rule() or, after OkPressed, from
 * the playlist record. The order of the settings matters, because choosing a field resets the
 * operator list and empties the value. The fixture's library supplies the genre names and the
 * stored playlist "#/Fresh", which the editing test loads and changes. The last test also closes
 * and reopens the library to read the rules back from storage.
 */
#include "common/app_settings.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/message_box_answerer.h"
#include "view/browser/smart_playlist_dialog.h"
#include "view/buttons/svg_button.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace dj::test {

namespace {

// The values serve both as the index in a row's field box and as the field number stored in a
// rule, so their order has to match the box: Artist is 0, DateAdded 3, Energy 8.
enum Field { Artist, Bpm, Comments, DateAdded, Genre, Key, Rating, Year, Energy };

bool sameRule(const dbase::SmartRule &a, const dbase::SmartRule &b)
{
    return a.field == b.field && a.op == b.op && a.period == b.period && a.value == b.value;
}

// A library knowing the genres House and Hip-Hop and the smart playlist
// "#/Fresh" with one rule.
class SmartPlaylistDialogTest : public LibraryTest
{
protected:
    // The tracks and the playlist go in before a test builds a dialog, because a genre row accepts
    // the genres the library knows.
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        for (const char *genre : {"House", "Hip-Hop"}) {
            const QString path = dataFolder() + QLatin1Char('/') + QLatin1String(genre) + QStringLiteral(".mp3");
            const dbase::TrackPtr track = dbase::TrackPtr::create();
            track->setValue(dbase::TrackField::absolutepath, path);
            track->setValue(dbase::TrackField::genre, QLatin1String(genre));
            library()->addTrackToCache(path, track);
        }
        fresh = dbase::PlaylistPtr::create(dbase::PlaylistRecord::SmartType, QStringLiteral("#"),
                                           QStringLiteral("Fresh"), QString());
        // Operator 3 shows as "Greater than", so the rule reads BPM greater than 120. Match 0 and
        // refresh off are the opposite of what a new dialog starts with (1 and on), so a test can
        // tell loaded settings from defaults.
        fresh->setRules({dbase::SmartRule{Bpm, 3, 0, QStringLiteral("120")}});
        fresh->setMatch(0);
        fresh->setRefresh(false);
        library()->addPlaylistToFolder(QStringLiteral("#"), fresh, false);
    }
    // A row of a new dialog, its field chosen as the user does.
    dj::SmartPlaylistRuleWidget *rowOfField(int field)
    {
        // Replacing the dialog destroys the previous one with its rows, so a row pointer from an
        // earlier call must not be used after the next call.
        dialog = std::make_unique<dj::SmartPlaylistDialog>(QStringLiteral("#"), false, nullptr);
        dialog->addNewRule();
        dj::SmartPlaylistRuleWidget *row = dialog->ruleRows().last();
        // Sets the index as a choice in the box would, so the row rebuilds its operators and
        // clears its value. For Artist the index is already 0 and nothing changes.
        row->fieldBox()->setCurrentIndex(field);
        return row;
    }
    // What the value field holds after typing the text key by key.
    QString typed(dj::SmartPlaylistRuleWidget *row, const QString &text)
    {
        // Starts from an empty field, then sends one key event per character, so the row checks
        // each intermediate text and not just the final one.
        row->valueField()->clear();
        QTest::keyClicks(row->valueField(), text);
        return row->valueField()->text();
    }

    // The same record the library holds, not a copy: what an accepted edit writes is visible
    // through this pointer.
    dbase::PlaylistPtr fresh;
    std::unique_ptr<dj::SmartPlaylistDialog> dialog;
};

// One input to a value field and the text expected to be left. With pasted set, the text arrives
// in one setText call instead of key by key, so it is checked as a whole.
struct TypingCase
{
    int field;
    int operatorIndex;
    const char *text;
    const char *left;
    bool pasted;
};

} // namespace

TEST_F(SmartPlaylistDialogTest, ANewPlaylistStartsEmptyAndNeedsAName)
{
    SmartPlaylistDialog editor(QStringLiteral("#"), false, nullptr);
    EXPECT_EQ(editor.matchBox()->currentText(), QStringLiteral("all of the"));
    EXPECT_TRUE(editor.refreshBox()->isChecked());
    EXPECT_TRUE(editor.nameField()->text().isEmpty());
    EXPECT_TRUE(editor.ruleRows().isEmpty());
    // Lives from before the first OkPressed, so its list holds the boxes in the order they
    // appeared.
    MessageBoxAnswerer answerer;
    // A missing, a path-like or a dotted name is refused before the rules are looked at.
    for (const char *name : {"", "a/b", "..", "."}) {
        editor.nameField()->setText(QLatin1String(name));
        editor.OkPressed();
    }
    editor.nameField()->setText(QStringLiteral("Peak"));
    editor.OkPressed();
    // Four refused names give one box each, and the valid name "Peak" gives the fifth because
    // there are no rules. The test stops here on another count, since the lines below index up to
    // 4.
    ASSERT_EQ(answerer.seen().size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(answerer.seen().at(i).text, QStringLiteral("Enter a valid file name first!"));
    EXPECT_EQ(answerer.seen().at(4).text, QStringLiteral("Please enter a condition!"));
    EXPECT_EQ(answerer.seen().at(4).title, QStringLiteral("Error"));
    EXPECT_NE(editor.result(), QDialog::Accepted);
    // Nothing was written into the record.
    EXPECT_TRUE(editor.playlist()->name().isEmpty());
    EXPECT_TRUE(editor.playlist()->rules().isEmpty());
}

TEST_F(SmartPlaylistDialogTest, ANewRowIsArtistEqualToAndIsStoredSo)
{
    SmartPlaylistDialog editor(QStringLiteral("#"), false, nullptr);
    editor.addNewRule();
    SmartPlaylistRuleWidget *row = editor.ruleRows().first();
    EXPECT_EQ(row->fieldBox()->currentText(), QStringLiteral("Artist"));
    EXPECT_EQ(row->operatorBox()->currentText(), QStringLiteral("Equal to"));
    EXPECT_TRUE(row->valueField()->text().isEmpty());
    EXPECT_TRUE(row->unitBox()->isHidden());
    editor.nameField()->setText(QStringLiteral("Peak"));
    editor.OkPressed();
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    const QList<dbase::SmartRule> rules = editor.playlist()->rules();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_TRUE(sameRule(rules.first(), dbase::SmartRule{0, 0, 0, QString(QLatin1String(""))}));
    EXPECT_EQ(editor.playlist()->name(), QStringLiteral("Peak"));
    // Match 1 is the index of "all of the", the choice a new dialog starts with.
    EXPECT_EQ(editor.playlist()->match(), 1);
    EXPECT_TRUE(editor.playlist()->refresh());
}

TEST_F(SmartPlaylistDialogTest, TheButtonsAddAndRemoveShownRows)
{
    SmartPlaylistDialog editor(QStringLiteral("#"), false, nullptr);
    editor.show();
    // Looked up while there are no rows, so the button found cannot be one belonging to a row.
    auto *add = editor.findChild<view::SvgButton *>();
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(editor.ruleRows().size(), 1);
    SmartPlaylistRuleWidget *row = editor.ruleRows().first();
    EXPECT_TRUE(QTest::qWaitFor([row] { return row->isVisible(); }));
    // Becomes null when the row is destroyed. The row leaves the dialog's list at once, but the
    // widget may live until the event loop runs, so the last check waits for it.
    const QPointer<SmartPlaylistRuleWidget> watched(row);
    QTest::mouseClick(row->findChild<view::SvgButton *>(), Qt::LeftButton);
    EXPECT_TRUE(editor.ruleRows().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&watched] { return watched.isNull(); }));
}

TEST_F(SmartPlaylistDialogTest, ValueChecksWhileTyping)
{
    // The limits show in neighbouring cases: Rating takes 5 but not 6, Energy takes 6 but not 7.
    // Typing "55" for Rating keeps the first 5 and refuses the second. "hx" keeps "h", which
    // begins House and Hip-Hop, while "hx" begins neither. For Key, "13" keeps "1", which can
    // still grow into 10, 11 or 12.
    const TypingCase cases[] = {
        {Bpm, 0, "12a", "12", false},      {Bpm, 0, "0", "", false},         {Bpm, 0, "abc", "", true},
        {Year, 0, "2024", "2024", false},  {Rating, 0, "5", "5", false},     {Rating, 0, "6", "", false},
        {Rating, 0, "55", "5", false},     {Energy, 0, "6", "6", false},     {Energy, 0, "7", "", false},
        {Energy, 0, "0", "", false},       {Genre, 0, "hou", "hou", false},  {Genre, 0, "hx", "h", false},
        {Key, 0, "1", "1", false},         {Key, 0, "13", "1", false},       {DateAdded, 0, "3", "3", false},
        {DateAdded, 0, "0", "", false},    {DateAdded, 1, "12", "", false},  {Artist, 0, "any 0/x", "any 0/x", false},
        {Comments, 2, "Remix", "Remix", false},
    };
    for (const TypingCase &entry : cases) {
        SCOPED_TRACE(std::string(entry.text) + " in field " + std::to_string(entry.field));
        SmartPlaylistRuleWidget *row = rowOfField(entry.field);
        // Has to follow the choice of field, because the index counts within that field's own
        // operators: for DateAdded, 1 is "Equal to", which refuses typed text.
        row->operatorBox()->setCurrentIndex(entry.operatorIndex);
        if (entry.pasted) {
            row->valueField()->setText(QLatin1String(entry.text));
            EXPECT_EQ(row->valueField()->text(), QLatin1String(entry.left));
        } else {
            EXPECT_EQ(typed(row, QLatin1String(entry.text)), QLatin1String(entry.left));
        }
    }
}

TEST_F(SmartPlaylistDialogTest, GenreAndKeyKeepOnlyWholeNamesAndCompleteInOrder)
{
    SmartPlaylistRuleWidget *genre = rowOfField(Genre);
    // The unfinished "hou" comes first, so the check below also shows that dropping it does not
    // stop a whole name from being accepted next.
    for (const char *text : {"hou", "House"}) {
        genre->valueField()->setText(QLatin1String(text));
        // Called by hand because setText does not emit editingFinished, which a line edit sends on
        // Enter or loss of focus.
        genre->textEditingFinished();
    }
    EXPECT_EQ(genre->valueField()->text(), QStringLiteral("House"));
    genre->valueField()->setText(QStringLiteral("hou"));
    genre->textEditingFinished();
    EXPECT_TRUE(genre->valueField()->text().isEmpty());

    // Set before the key row is built, so that its names come in the number form expected below,
    // such as "10D" and "10m".
    app_settings::instance().tonality_standard_notation = false;
    SmartPlaylistRuleWidget *key = rowOfField(Key);
    QCompleter *completer = key->valueField()->completer();
    ASSERT_NE(completer, nullptr);
    completer->setCompletionPrefix(QStringLiteral("1"));
    QStringList offered;
    // setCurrentRow returns false once the row is past the last match, which ends the loop.
    for (int row = 0; completer->setCurrentRow(row); ++row)
        offered << completer->currentCompletion();
    // The order is that of text, not of numbers: "10D" stands before "1D" because the character 0
    // sorts before D.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("10D"), QStringLiteral("10m"), QStringLiteral("11D"),
                                    QStringLiteral("11m"), QStringLiteral("12D"), QStringLiteral("12m"),
                                    QStringLiteral("1D"), QStringLiteral("1m")}));
    // Other fields offer no completion.
    key->fieldBox()->setCurrentIndex(Bpm);
    EXPECT_EQ(key->valueField()->completer(), nullptr);
}

TEST_F(SmartPlaylistDialogTest, DatesComeFromTheCalendarAndTheUnitIsReadEvenHidden)
{
    SmartPlaylistRuleWidget *row = rowOfField(Artist);
    // Leftover text that the change to DateAdded must clear.
    row->valueField()->setText(QStringLiteral("old"));
    row->fieldBox()->setCurrentIndex(DateAdded);
    EXPECT_EQ(row->operatorBox()->currentText(), QStringLiteral("Is in the last"));
    EXPECT_FALSE(row->unitBox()->isHidden());
    EXPECT_TRUE(row->valueField()->text().isEmpty());
    // Chosen while the unit box still shows. The next line hides the box, yet the rule read at the
    // end must still carry period 1.
    row->unitBox()->setCurrentIndex(1);
    row->operatorBox()->setCurrentIndex(1); // Equal to
    EXPECT_TRUE(row->unitBox()->isHidden());
    EXPECT_EQ(typed(row, QStringLiteral("12")), QString());
    // A click opens the calendar; the picked day is written as day/month/year.
    QTimer::singleShot(0, row, [row] {
        // Runs while the click below is still being handled: the timer is queued first, and the
        // checks right after the click need the day to have been picked by then.
        QTest::qWaitFor([row] { return row->calendarPopup()->isVisible(); });
        // Emits the signal the calendar sends when a day is activated by the user. 5 March 2024
        // becomes "05/03/2024", day first.
        emit row->calendar()->activated(QDate(2024, 3, 5));
    });
    QTest::mouseClick(row->valueField(), Qt::LeftButton);
    EXPECT_FALSE(row->calendarPopup()->isVisible());
    EXPECT_EQ(row->valueField()->text(), QStringLiteral("05/03/2024"));
    // The stored operator is not the box index: for DateAdded, "Equal to" stands at index 1 but is
    // stored as 0, and "Is in the last" stands at index 0 but is stored as 4.
    EXPECT_TRUE(sameRule(row->rule(), dbase::SmartRule{DateAdded, 0, 1, QStringLiteral("05/03/2024")}));
}

TEST_F(SmartPlaylistDialogTest, ADateRuleInTheLastMonthsIsStoredAsTyped)
{
    SmartPlaylistRuleWidget *row = rowOfField(DateAdded);
    row->unitBox()->setCurrentIndex(1);
    EXPECT_EQ(typed(row, QStringLiteral("3")), QStringLiteral("3"));
    // The operator was left at the field's first entry, "Is in the last", hence 4. The value stays
    // the typed number as text and is not turned into a date.
    EXPECT_TRUE(sameRule(row->rule(), dbase::SmartRule{DateAdded, 4, 1, QStringLiteral("3")}));
}

TEST_F(SmartPlaylistDialogTest, LoadedRulesShowAsStoredAndKeepWhatTheyCan)
{
    struct Loaded
    {
        dbase::SmartRule rule;
        const char *fieldShown;
        const char *operatorShown;
        // What rule() returns when nobody touches the row. It can differ from both the input and
        // the display: operator 5 survives for Genre though "Equal to" shows, operator 6 for BPM
        // comes back as 0, and the unknown field 9 comes back as Artist with its value intact.
        dbase::SmartRule stored;
    };
    const Loaded cases[] = {
        // An operator the field lacks shows the first one, and is kept.
        {{Genre, 5, 0, QStringLiteral("House")}, "Genre", "Equal to", {Genre, 5, 0, QStringLiteral("House")}},
        {{Bpm, 6, 0, QStringLiteral("128")}, "BPM", "Equal to", {Bpm, 0, 0, QStringLiteral("128")}},
        {{9, 0, 0, QStringLiteral("x")}, "Artist", "Equal to", {Artist, 0, 0, QStringLiteral("x")}},
        // A value that would fail the check is shown as stored.
        {{Bpm, 3, 0, QStringLiteral("abc")}, "BPM", "Greater than", {Bpm, 3, 0, QStringLiteral("abc")}},
        {{DateAdded, 4, 1, QStringLiteral("2")}, "Date Added", "Is in the last", {DateAdded, 4, 1, QStringLiteral("2")}},
    };
    for (const Loaded &entry : cases) {
        SCOPED_TRACE(entry.fieldShown);
        // Built without a dialog, so the key names and the known genres are handed in directly.
        SmartPlaylistRuleWidget row(entry.rule, SmartPlaylistDialog::keyNamesInNotation(false),
                                    {QStringLiteral("House")}, nullptr);
        EXPECT_EQ(row.fieldBox()->currentText(), QLatin1String(entry.fieldShown));
        EXPECT_EQ(row.operatorBox()->currentText(), QLatin1String(entry.operatorShown));
        EXPECT_EQ(row.valueField()->text(), entry.rule.value.toString());
        // The unit goes with operator 4, "Is in the last"; with the other operators loaded here it
        // stays hidden.
        EXPECT_EQ(row.unitBox()->isHidden(), entry.rule.op != 4);
        EXPECT_TRUE(sameRule(row.rule(), entry.stored));
    }
}

// Walks one dialog through a refused name, a refused empty rule list and an accepted edit. The box
// count carries over from step to step, so the steps cannot be reordered on their own.
TEST_F(SmartPlaylistDialogTest, EditingLoadsTheRecordAndChecksOnlyAChangedName)
{
    library()->addPlaylistToFolder(QStringLiteral("#"), dbase::PlaylistPtr::create(0, QStringLiteral("#"),
                                                                                   QStringLiteral("Taken"), QString()),
                                   false);
    SmartPlaylistDialog editor(QStringLiteral("#/Fresh"), true, nullptr);
    // The editor works on the library's own record, which is why the checks below watch fresh for
    // changes made too early.
    ASSERT_EQ(editor.playlist(), fresh);
    EXPECT_EQ(editor.nameField()->text(), QStringLiteral("Fresh"));
    EXPECT_EQ(editor.matchBox()->currentIndex(), 0);
    EXPECT_FALSE(editor.refreshBox()->isChecked());
    ASSERT_EQ(editor.ruleRows().size(), 1);
    EXPECT_EQ(editor.ruleRows().first()->valueField()->text(), QStringLiteral("120"));

    MessageBoxAnswerer answerer;
    editor.nameField()->setText(QStringLiteral("Taken"));
    editor.OkPressed();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen().at(0).text, QStringLiteral("A playlist with this name already exists!"));
    // The refused name is left selected, so typing replaces it at once.
    EXPECT_EQ(editor.nameField()->selectedText(), QStringLiteral("Taken"));
    EXPECT_EQ(fresh->name(), QStringLiteral("Fresh"));

    // Removing the last row leaves no condition.
    editor.nameField()->setText(QStringLiteral("Fresh"));
    editor.removeRule(editor.ruleRows().first());
    editor.OkPressed();
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen().at(1).text, QStringLiteral("Please enter a condition!"));
    // Removing a row touches just the dialog; the record keeps its BPM rule until an accepted
    // OkPressed.
    EXPECT_EQ(fresh->rules().size(), 1);

    // Its own name passes unchecked and the record changes in place.
    editor.addNewRule();
    editor.matchBox()->setCurrentIndex(1);
    editor.OkPressed();
    // Still two boxes: "Fresh" exists in the library, but as the edited playlist's own name it
    // raises no complaint.
    EXPECT_EQ(answerer.seen().size(), 2);
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(fresh->match(), 1);
    ASSERT_EQ(fresh->rules().size(), 1);
    // The new default row has replaced the old BPM rule instead of being added to it.
    EXPECT_TRUE(sameRule(fresh->rules().first(), dbase::SmartRule{Artist, 0, 0, QString(QLatin1String(""))}));
}

TEST_F(SmartPlaylistDialogTest, AnEditOfAPlaylistTheLibraryLacksIsRefusedAtOnce)
{
    SmartPlaylistDialog editor(QStringLiteral("#/Gone"), true, nullptr);
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    // A QDialog that was never closed also reports Rejected, so the null playlist and the empty
    // row list are what show that nothing was loaded.
    EXPECT_TRUE(editor.playlist().isNull());
    EXPECT_TRUE(editor.ruleRows().isEmpty());
    editor.nameField()->setText(QStringLiteral("Gone"));
    // Pressing OK with no record behind the dialog must neither accept nor fail, even with a valid
    // name typed.
    editor.OkPressed();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
}

// The rules the editor writes come back from the library file as they were.
TEST_F(SmartPlaylistDialogTest, StoredRulesComeBackFromTheLibrary)
{
    SmartPlaylistDialog editor(QStringLiteral("#"), false, nullptr);
    editor.nameField()->setText(QStringLiteral("Recent house"));
    editor.addNewRule();
    editor.addNewRule();
    SmartPlaylistRuleWidget *date = editor.ruleRows().at(0);
    date->fieldBox()->setCurrentIndex(DateAdded);
    date->unitBox()->setCurrentIndex(1);
    // Needs no clearing first, since choosing the field emptied the value.
    QTest::keyClicks(date->valueField(), QStringLiteral("3"));
    SmartPlaylistRuleWidget *genre = editor.ruleRows().at(1);
    genre->fieldBox()->setCurrentIndex(Genre);
    // For Genre, index 1 is also stored as operator 1, unlike DateAdded, where index 1 is stored
    // as 0.
    genre->operatorBox()->setCurrentIndex(1);
    genre->valueField()->setText(QStringLiteral("House"));
    editor.matchBox()->setCurrentIndex(0);
    editor.refreshBox()->setChecked(false);
    editor.OkPressed();
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    library()->addPlaylistToFolder(QStringLiteral("#"), editor.playlist(), true);
    // A smart playlist never becomes the target of "Add to Last Playlist".
    EXPECT_NE(library()->getTargetPlaylist(), editor.playlist());

    // Closing and reopening makes the lookup below read what was written to storage, not the
    // record still held by the editor.
    shutdownLibrary();
    openLibrary();
    // The path is the folder "#" and the playlist's name joined by a slash.
    const dbase::PlaylistPtr stored = library()->getPlaylist(QStringLiteral("#/Recent house"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type(), dbase::PlaylistRecord::SmartType);
    EXPECT_EQ(stored->match(), 0);
    EXPECT_FALSE(stored->refresh());
    const QList<dbase::SmartRule> rules = stored->rules();
    // Both rules must return in row order, date first, because the checks below go by position.
    ASSERT_EQ(rules.size(), 2);
    EXPECT_TRUE(sameRule(rules.at(0), dbase::SmartRule{DateAdded, 4, 1, QStringLiteral("3")}));
    EXPECT_TRUE(sameRule(rules.at(1), dbase::SmartRule{Genre, 1, 0, QStringLiteral("House")}));
}

} // namespace dj::test
