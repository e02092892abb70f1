// The recording page and the recording's save question shown on a real X
// server and saved as pictures for a person to look at; every text fits its
// control and every control lies inside its window.

#include "common/settings_manager.h"
#include "settings/recording/settings_record_ui.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"
#include "view/skin/skin_definition.h"
#include "view/window/encoding_options.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTest>

namespace dj {
namespace {

// Takes every third pixel in both directions, so a 960 x 640 picture gives 320 x 214 samples. The
// set drops repeats, and colours between the sampled pixels are missed, so the result can be lower
// than the true number but not higher. An image without pixels gives 0.
int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

// The shown texts that do not fit their widgets, and the shown widgets that
// reach out of the window.
QStringList layoutFaults(QWidget &window)
{
    QStringList faults;
    // The search goes through all levels of children but leaves out the window itself.
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Asks whether the widget would show if the window did, so children hidden on purpose are
        // not measured.
        if (!widget->isVisibleTo(&window))
            continue;
        // A widget's own position is relative to its direct parent, so it is mapped to the window
        // before the two rectangles are compared.
        const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        if (!window.rect().contains(inWindow))
            faults << QStringLiteral("%1 outside the window").arg(widget->objectName());
        // The room a widget's style leaves for its text, inside padding,
        // border, indicator and arrow.
        QString text;
        // For a widget of another kind the text stays empty, and the check below skips it before
        // this null rectangle is used.
        QRect room;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = label->text();
            room = label->contentsRect();
        } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            text = button->text();
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        } else if (auto *radio = qobject_cast<QRadioButton *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            text = radio->text();
            room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        } else if (auto *box = qobject_cast<QComboBox *>(widget)) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            // The entry selected now is the one measured; longer entries further down the list are
            // not looked at.
            text = box->currentText();
            room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        }
        // Rich text would be measured with its tags as if they were shown, so it is left out.
        if (text.isEmpty() || Qt::mightBeRichText(text))
            continue;
        // The whole text is measured as one line, so a label that wraps is reported when its
        // unwrapped text is too wide. A text of 120 x 17 in a room of 118 x 20 is a fault by its
        // width alone.
        const QSize needed = widget->fontMetrics().size(Qt::TextSingleLine, text);
        if (needed.width() > room.width() || needed.height() > room.height())
            faults << QStringLiteral("%1 clips \"%2\": %3 x %4 in %5 x %6")
                          .arg(widget->objectName(), text)
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(room.width())
                          .arg(room.height());
    }
    return faults;
}

// Leaves the window shown, so the layout has run and the callers can measure positions afterwards.
// The ASSERT leaves this function alone, which is why it returns void; the calling test goes on to
// its own checks.
void saveShot(QWidget &window, const char *name)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Exposed does not yet mean fully painted, so the event loop gets a little more time before
    // the picture is taken.
    QTest::qWait(50);
    const QImage image = test::screenShot(window);
    // A blank picture has a single colour and fails here.
    EXPECT_GT(distinctColours(image), 8) << name;
    // The folder comes from the build as a string literal. Saving does not create it, so a folder
    // that does not exist fails the test.
    EXPECT_TRUE(image.save(QDir(QStringLiteral(QUAVEX_RECORDING_GALLERY_PNG_DIR)).filePath(QLatin1String(name))));
}

// Gives the left edge in page coordinates, however deeply the widget is nested. A name that is not
// found gives -1, which matches none of the expected positions, so it is reported as a fault and
// not followed as a null pointer.
int leftIn(QWidget &page, const char *name)
{
    QWidget *widget = page.findChild<QWidget *>(QLatin1String(name));
    return widget ? widget->mapTo(&page, QPoint(0, 0)).x() : -1;
}

// The rows start at the page's margin, their controls in one column, the
// folder's button right beside its field, at any page width.
QStringList alignmentFaults(QWidget &page)
{
    QStringList faults;
    for (const char *label :
         {"directoryTitle", "compressionLabel", "splitLabel", "formatLabel", "bitrateLabel", "textFileOutput"}) {
        if (leftIn(page, label) != 30)
            faults << QStringLiteral("%1 at %2").arg(QLatin1String(label)).arg(leftIn(page, label));
    }
    for (const char *control : {"compressionCombo", "splitCombo", "radioWav", "bitrateCombo"}) {
        // The column of controls starts 376 pixels right of the margin, at x = 406.
        if (leftIn(page, control) != 30 + 376)
            faults << QStringLiteral("%1 at %2").arg(QLatin1String(control)).arg(leftIn(page, control));
    }
    // With the frame at 30 its end is 30 + 659 = 689, and the button must start at 689 + 25 = 714.
    // A missing frame gives -1 and fails the first half of the condition.
    const int frameEnd = leftIn(page, "directoryFrame") + 659;
    if (leftIn(page, "directoryFrame") != 30 || leftIn(page, "browseButton") != frameEnd + 25)
        faults << QStringLiteral("folder row at %1, button at %2")
                      .arg(leftIn(page, "directoryFrame"))
                      .arg(leftIn(page, "browseButton"));
    return faults;
}

TEST(RecordingGallery, ThePageAtTheSettingsWindowsSizes)
{
    view::installFontSubstitutes();
    test::TempHome home;
    const struct
    {
        QSize size;
        const char *file;
        const char *patternFile;
    } shots[] = {
        {QSize(960, 640), "recording_page.png", "recording_page_pattern.png"},
        {QSize(1700, 900), "recording_page_wide.png", "recording_page_wide_pattern.png"},
    };
    // A new page is built for each size, so the pattern editor opened in one pass is not still
    // open in the next.
    for (const auto &shot : shots) {
        SCOPED_TRACE(shot.file);
        audio::settings_record_ui page;
        // The settings window paints black behind its pages.
        page.setAutoFillBackground(true);
        QPalette black = page.palette();
        black.setColor(QPalette::Window, Qt::black);
        page.setPalette(black);
        page.resize(shot.size);
        saveShot(page, shot.file);
        EXPECT_EQ(layoutFaults(page), QStringList());
        EXPECT_EQ(alignmentFaults(page), QStringList());

        // The line pattern's editor over the two text-file buttons.
        page.findChild<QAbstractButton *>(QStringLiteral("formatPushButton"))->click();
        QTest::qWait(20);
        saveShot(page, shot.patternFile);
        // Checked again because the click changes which widgets are visible. Overlap is not
        // tested, so the editor may lie over the buttons without being a fault.
        EXPECT_EQ(layoutFaults(page), QStringList());
    }
    // The pages are gone by now, and the temporary home still exists until the test returns.
    settings_manager::save_and_close();
}

TEST(RecordingGallery, TheSaveQuestionInBothWidths)
{
    view::installFontSubstitutes();
    const struct
    {
        const char *language;
        const char *file;
    } shots[] = {{"en_US", "recording_question.png"}, {"fr_FR", "recording_question_wide.png"}};
    for (const auto &shot : shots) {
        SCOPED_TRACE(shot.language);
        // Made inside the loop, so the settings of one language do not carry over to the next.
        test::TempHome home;
        // The language has to be in the store before the dialog is built below.
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
                                                QString::fromLatin1(shot.language));
        {
            // The inner block destroys the dialog before the store is closed.
            audio::Encoding_options dialog;
            saveShot(dialog, shot.file);
            EXPECT_EQ(layoutFaults(dialog), QStringList());
        }
        settings_manager::save_and_close();
    }
}

} // namespace
} // namespace dj
