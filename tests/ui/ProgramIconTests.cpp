#include "ui/ProgramIcon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace mzsf;

// The icon the application gives every window carries each picture of the icon folder, pixel
// for pixel as the picture file decodes, and none besides.
TEST(ProgramIcon, EveryWindowGetsEachPictureOfTheIconFolderUnchanged)
{
    const QIcon icon = QApplication::windowIcon();
    const QList<int> sizes{16, 22, 24, 32, 48, 64, 128, 256};
    QList<QSize> expected;
    for (int size : sizes)
        expected << QSize(size, size);
    EXPECT_EQ(icon.availableSizes(), expected);
    for (int size : sizes) {
        SCOPED_TRACE(size);
        const QImage file(QStringLiteral(MZSF_ICON_DIR "/mzsf-%1.png").arg(size));
        ASSERT_FALSE(file.isNull());
        const QImage want = QPixmap::fromImage(file).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage got = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}
