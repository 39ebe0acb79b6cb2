// What prepared pages keep beside the text for exports: the value a box shows alone, its
// memo's display format, and whether the page repeats it.

#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace mzsf::reporting;
using namespace fixtures;

namespace {

const PObject *firstOf(const PreparedReport &r, int page, const QString &source)
{
    for (const PObject &o : r.page(page).objects)
        if (r.sourceName(o.source) == source)
            return &o;
    return nullptr;
}

} // namespace

TEST(PreparedValues, SampleKeepsValuesFormatsAndRepeatsAndFilesCarryThem)
{
    Window w;
    w.fill(60); // several pages
    ASSERT_TRUE(w.report->loadFromFile(QStringLiteral(MZSF_EXAMPLE_REPORT)));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_GT(r.count(), 1);

    // A field shown through %2.2n: the number, and the format for the spreadsheet.
    const PObject *total = firstOf(r, 0, QStringLiteral("Memo6"));
    ASSERT_TRUE(total);
    EXPECT_EQ(total->text, QStringLiteral("1.50"));
    EXPECT_EQ(total->valueKind, PValueKind::Number);
    EXPECT_DOUBLE_EQ(total->value, 1.5);
    EXPECT_EQ(r.style(total->style).formatKind, 1);
    EXPECT_EQ(r.style(total->style).format, QStringLiteral("%2.2n"));
    // Text around a value, and plain text, are text only.
    EXPECT_EQ(firstOf(r, 0, QStringLiteral("Memo2"))->valueKind, PValueKind::None);
    EXPECT_EQ(firstOf(r, 0, QStringLiteral("Memo3"))->valueKind, PValueKind::None);
    // The sum in the footer is a value of its own.
    const PObject *sum = firstOf(r, r.count() - 1, QStringLiteral("Memo8"));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->valueKind, PValueKind::Number);
    EXPECT_DOUBLE_EQ(sum->value, 60 * 61 / 2.0 + 60 * 0.5);

    // Page furniture and reprinted headers are marked as such; the first header is not.
    EXPECT_EQ(firstOf(r, 0, QStringLiteral("Memo9"))->repeat, PRepeat::PageFooter);
    EXPECT_EQ(firstOf(r, 0, QStringLiteral("Memo3"))->repeat, PRepeat::None);
    EXPECT_EQ(firstOf(r, 1, QStringLiteral("Memo3"))->repeat, PRepeat::Reprint);
    EXPECT_EQ(firstOf(r, 1, QStringLiteral("Memo5"))->repeat, PRepeat::None);

    PreparedReport again;
    again.fromXml(r.toXml());
    EXPECT_TRUE(again == r);
}

TEST(PreparedValues, BadValueAttributesAreRejected)
{
    for (const char *bad : {"vk=\"7\" v=\"1\"", "vk=\"1\" v=\"x\"", "r=\"9\""}) {
        const QByteArray xml =
            QByteArray("<?xml version=\"1.0\"?><preparedreport Version=\"1\"><styles><style/></styles>"
                       "<pages><page><text s=\"0\" l=\"0\" t=\"0\" w=\"1\" h=\"1\" ") +
            bad + "/></page></pages></preparedreport>";
        PreparedReport r;
        EXPECT_THROW(r.fromXml(xml), mzsf::EReadError) << bad;
        EXPECT_TRUE(r.isEmpty());
    }
}
