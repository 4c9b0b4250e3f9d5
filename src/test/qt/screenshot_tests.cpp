// The screenshot fixture writes a non-empty PNG of the widget's size and
// refuses names that would leave its folder.
#include <test/qt/screenshot.h>

#include <QFile>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

TEST(Screenshot, WritesThePictureOfTheWidget)
{
    QLabel label(QStringLiteral("Screenshot fixture"));
    label.resize(200, 40);
    label.show();
    const QString path = ScreenshotFolder() + QStringLiteral("/screenshot_fixture.png");
    QFile::remove(path);
    ASSERT_TRUE(SaveScreenshot(label, QStringLiteral("screenshot_fixture")));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), label.size() * label.devicePixelRatioF());

    EXPECT_FALSE(SaveScreenshot(label, QString()));
    EXPECT_FALSE(SaveScreenshot(label, QStringLiteral("../outside")));
}
