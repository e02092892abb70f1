#include "view/browser/browser_dialogs.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

struct WheelCase
{
    QSize owner;
    int side;
};

} // namespace

// The wheel takes the owner's width, its height less 50, or 100, the least of them.
TEST(LoadingWheel, SideFollowsTheOwner)
{
    for (const WheelCase &entry : {WheelCase{{200, 80}, 30}, WheelCase{{400, 600}, 100}}) {
        QWidget owner;
        owner.resize(entry.owner);
        owner.show();
        LoadingWheel wheel(&owner);
        QThread::msleep(25); // past the first 20 ms, when it may move
        wheel.updatePosition();
        EXPECT_EQ(wheel.size(), QSize(entry.side, entry.side));
    }
}

TEST(NameValidator, KeepsNameCharactersAndCutsLongNames)
{
    dj::QFNameValidator validator;
    QString text = QStringLiteral("My/Set: 2024*.m3u");
    int pos = text.size();
    EXPECT_EQ(validator.validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(text, QStringLiteral("MySet 2024.m3u"));
    EXPECT_LE(pos, text.size());
    QString longName(200, QLatin1Char('a'));
    validator.validate(longName, pos);
    EXPECT_EQ(longName.size(), 128);
}
