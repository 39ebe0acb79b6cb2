// Dot-matrix text as the one painter draws it: each character in its own cell
// of the grid, a wide one across two, at any scale.

#include "Fixtures.h"

#include "pagepaint/PagePainter.h"
#include "reporting/TfrxReport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using namespace mzsf::preview;

namespace {

constexpr double cw = 9.6, ch = 16; // pica, six lines an inch

bool inked(const QImage &img, double x0, double y0, double x1, double y1)
{
    for (int y = int(std::ceil(y0)); y < int(std::floor(y1)); ++y)
        for (int x = int(std::ceil(x0)); x < int(std::floor(x1)); ++x)
            if (qGray(img.pixel(x, y)) < 160)
                return true;
    return false;
}

} // namespace

TEST(DotMatrixPaint, EachCharacterInItsCellAtTwoScales)
{
    fixtures::Window w;
    QString xml =
        fixtures::definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"100\">"
                                            "<TfrxDMPMemoView Name=\"Narrow\" Left=\"96\" Top=\"32\" Width=\"96\" "
                                            "Height=\"16\" Text=\"HHHHHHHH\"/>"
                                            "<TfrxDMPMemoView Name=\"Wide\" Left=\"192\" Top=\"64\" Width=\"48\" "
                                            "Height=\"16\" HAlign=\"haRight\" Text=\"中\"/>"
                                            "</TfrxReportTitle>"));
    xml.replace(QStringLiteral("<TfrxReportPage"), QStringLiteral("<TfrxDMPPage"));
    xml.replace(QStringLiteral("</TfrxReportPage>"), QStringLiteral("</TfrxDMPPage>"));
    xml.replace(QStringLiteral("LeftMargin=\"10\" RightMargin=\"10\" "
                               "TopMargin=\"10\" BottomMargin=\"10\""),
                QStringLiteral("LeftMargin=\"0\" RightMargin=\"0\" "
                               "TopMargin=\"0\" BottomMargin=\"0\""));
    w.load(xml);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(u'\n').toStdString();
    const PreparedReport &r = w.report->preparedReport();

    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        QImage img(int(300 * scale), int(100 * scale), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.scale(scale, scale);
        paintPage(r, r.page(0), p);
        p.end();
        auto cell = [&](int col, int row, double from = 0, double to = 1) {
            return inked(img, (col + from) * cw * scale, row * ch * scale, (col + to) * cw * scale,
                         (row + 1) * ch * scale);
        };
        // Eight narrow characters from column 10, each in its own cell: the last
        // one's stems stand inside column 17, not drawn short of it at the face's
        // own advance.
        for (int col = 10; col < 18; ++col)
            EXPECT_TRUE(cell(col, 2)) << "column " << col;
        EXPECT_TRUE(cell(17, 2, 0.25, 0.75));
        EXPECT_FALSE(cell(9, 2));
        EXPECT_FALSE(cell(18, 2));
        EXPECT_FALSE(cell(10, 1) || cell(10, 3));
        // A Chinese character right-aligned in five cells takes the last two of them.
        EXPECT_TRUE(cell(23, 4) && cell(24, 4));
        EXPECT_FALSE(cell(20, 4) || cell(21, 4) || cell(22, 4));
        EXPECT_FALSE(cell(25, 4));
    }
}
