/*
 * Builds component streams in memory with ComponentStreamWriter, reads them back, and compares the
 * result with what was written. Single values go through readPropertyStream and are compared as
 * text made by shown(); whole components go through readComponentStream. The chart made by
 * chartStream() serves twice: read whole for its settings and children, and cut short at each
 * length to see it refused. Damaged input, including extreme nesting, has to end in EReadError.
 */
#include "component/ComponentStream.h"
#include "component/ComponentStreamWriter.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mzsf;

namespace {

using Kind = PropertyValue::Kind;

// A setting's value as one line, so a table of cases compares whole values.
QString shown(const PropertyValue &v)
{
    // Each case starts with a word or bracket of its own, so an integer 1, a float 1 and a string
    // '1' stay distinct in a comparison.
    switch (v.kind) {
    case Kind::Integer: return QStringLiteral("int %1").arg(v.integer);
    // Seventeen significant digits tell apart any two doubles, so a lost last bit shows. The price
    // is that 0.1 prints as 0.10000000000000001.
    case Kind::Float: return QStringLiteral("float %1").arg(v.number, 0, 'g', 17);
    case Kind::String: return QStringLiteral("str '%1'").arg(v.text);
    case Kind::Ident: return QStringLiteral("ident %1").arg(v.text);
    case Kind::Set: return QStringLiteral("set [%1]").arg(v.names.join(QLatin1Char(',')));
    case Kind::Binary: return QStringLiteral("bin %1").arg(QString::fromLatin1(v.binary.toHex()));
    case Kind::List: {
        QStringList parts;
        // Elements may be lists themselves, so this calls itself: a list of 'a' and a list holding
        // 1 gives (str 'a'; (int 1)).
        for (const PropertyValue &e : v.list)
            parts.append(shown(e));
        return QStringLiteral("(%1)").arg(parts.join(QStringLiteral("; ")));
    }
    case Kind::Collection: {
        QStringList items;
        // Settings within an item are parted by a space and items by a bar, so the text shows
        // which item a setting belongs to.
        for (const PropertyValue::Item &item : v.items) {
            QStringList parts;
            for (const auto &[n, e] : item)
                parts.append(n + QLatin1Char('=') + shown(e));
            items.append(parts.join(QLatin1Char(' ')));
        }
        return QStringLiteral("<%1>").arg(items.join(QStringLiteral(" | ")));
    }
    }
    // Reached only by a kind without a case above.
    return {};
}

// The write function puts down the value alone; the loop running the cases has already written the
// setting's name.
struct ValueCase {
    const char *name;
    std::function<void(ComponentStreamWriter &)> write;
    QString expected;
};

TEST(ComponentStream, ReadsEveryKindOfValue)
{
    // Some writers below capture this by reference, so it has to live until the loop has run them.
    const QString chinese = QStringLiteral("项目类型");
    // The integers need 8, 16, 32 and 64 bits in turn. Currency is given in ten-thousandths:
    // 123456 stands for 12.3456, which as a double prints as 12.345599999999999.
    const ValueCase cases[] = {
        {"int8", [](auto &w) { w.integer(-5); }, QStringLiteral("int -5")},
        {"int16", [](auto &w) { w.integer(-30000); }, QStringLiteral("int -30000")},
        {"int32", [](auto &w) { w.integer(0x12345678); }, QStringLiteral("int 305419896")},
        {"int64", [](auto &w) { w.integer(-(qint64(1) << 40)); }, QStringLiteral("int -1099511627776")},
        {"extended", [](auto &w) { w.extended(-2.5); }, QStringLiteral("float -2.5")},
        {"extended zero", [](auto &w) { w.extended(0); }, QStringLiteral("float 0")},
        {"extended fraction", [](auto &w) { w.extended(0.1); }, QStringLiteral("float 0.10000000000000001")},
        {"single", [](auto &w) { w.single(1.5f); }, QStringLiteral("float 1.5")},
        {"double", [](auto &w) { w.doubleValue(1234.5); }, QStringLiteral("float 1234.5")},
        {"currency", [](auto &w) { w.currency(123456); }, QStringLiteral("float 12.345599999999999")},
        {"short string", [](auto &w) { w.string(QStringLiteral("TChart")); }, QStringLiteral("str 'TChart'")},
        {"ansi long string", [](auto &w) { w.longString(QByteArray("\xcf\xee\xc4\xbf")); },
         QStringLiteral("str '项目'")},
        {"utf-8 string", [&](auto &w) { w.string(chinese); }, QStringLiteral("str '项目类型'")},
        {"wide string", [&](auto &w) { w.wideString(chinese); }, QStringLiteral("str '项目类型'")},
        {"identifier", [](auto &w) { w.ident(QStringLiteral("clRed")); }, QStringLiteral("ident clRed")},
        {"true, false, nil", [](auto &w) { w.beginList().boolean(true).boolean(false).nil().endList(); },
         QStringLiteral("(ident True; ident False; ident nil)")},
        {"set",
         [](auto &w) {
             w.set(QStringList{QStringLiteral("fsBold"), QStringLiteral("fsItalic")});
         },
         QStringLiteral("set [fsBold,fsItalic]")},
        {"empty set", [](auto &w) { w.set(QStringList{}); }, QStringLiteral("set []")},
        {"binary", [](auto &w) { w.binary(QByteArray("\x00\x01\xff", 3)); }, QStringLiteral("bin 0001ff")},
        {"nested lists",
         [](auto &w) { w.beginList().string(QStringLiteral("a")).beginList().integer(1).endList().endList(); },
         QStringLiteral("(str 'a'; (int 1))")},
        {"collection, items with and without their order",
         [](auto &w) {
             w.beginCollection().item().set(QStringLiteral("A"), 1).end();
             // The 7 ahead of this item is its order number. It must be consumed without becoming
             // a setting, so the expected text has no trace of it.
             w.integer(7).item().set(QStringLiteral("B"), QStringLiteral("x")).set(QStringLiteral("C"), 2).end();
             w.endCollection();
         },
         QStringLiteral("<A=int 1 | B=str 'x' C=int 2>")},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        ComponentStreamWriter w;
        w.name(QStringLiteral("Value"));
        c.write(w);
        // A property stream starts straight at the setting's name, without the signature or the
        // component header that readComponentStream needs.
        const PropertyValue::Item item = readPropertyStream(w.bytes());
        // Stops here on a wrong count, since item[0] below must exist.
        ASSERT_EQ(item.size(), 1);
        EXPECT_EQ(item[0].first, QStringLiteral("Value"));
        EXPECT_EQ(shown(item[0].second), c.expected);
    }
}

// A chart with two series, as a report keeps it.
QByteArray chartStream()
{
    // Every component is closed by two end() calls: the first ends its settings, the second its
    // children. Series written between the chart's two calls therefore become its children; a
    // missing call would shift everything after it by one level.
    ComponentStreamWriter w;
    w.signature().begin(QStringLiteral("TChart"), QString());
    w.set(QStringLiteral("Left"), 0).set(QStringLiteral("Width"), 400);
    w.setLines(QStringLiteral("Title.Text.Strings"), {QStringLiteral("收费")});
    w.setBool(QStringLiteral("View3D"), false);
    w.end();
    w.begin(QStringLiteral("TBarSeries"), QStringLiteral("Series1"))
        .setIdent(QStringLiteral("SeriesColor"), QStringLiteral("clRed"))
        .end()
        .end();
    // Stored with its place among its siblings and inherited, as a descendant form writes it.
    w.byte(0xF3).integer(1);
    // No settings and no children still take both end() calls.
    w.begin(QStringLiteral("TPieSeries"), QStringLiteral("Series2")).end().end();
    w.end();
    return w.bytes();
}

TEST(ComponentStream, ReadsComponentsWithTheirSettingsAndChildren)
{
    const StreamComponent chart = readComponentStream(chartStream());
    EXPECT_EQ(chart.className, QStringLiteral("TChart"));
    EXPECT_TRUE(chart.name.isEmpty());
    // Looked up in lower case although stored as "Width": setting names ignore letter case. The
    // assertion also guards the dereference that follows.
    ASSERT_NE(chart.property(u"width"), nullptr);
    EXPECT_EQ(chart.property(u"Width")->integer, 400);
    // The dotted name stays one plain name at this level; the reader does not split it into
    // objects.
    EXPECT_EQ(shown(*chart.property(u"Title.Text.Strings")), QStringLiteral("(str '收费')"));
    EXPECT_EQ(shown(*chart.property(u"View3D")), QStringLiteral("ident False"));
    // A setting that is not there gives a null pointer, not an error.
    EXPECT_EQ(chart.property(u"Missing"), nullptr);
    ASSERT_EQ(chart.children.size(), 2);
    EXPECT_EQ(chart.children[0].className, QStringLiteral("TBarSeries"));
    EXPECT_EQ(chart.children[0].name, QStringLiteral("Series1"));
    EXPECT_EQ(shown(*chart.children[0].property(u"SeriesColor")), QStringLiteral("ident clRed"));
    EXPECT_EQ(chart.children[1].className, QStringLiteral("TPieSeries"));
    // The byte 0xF3 and the integer after it, written ahead of the class name, come back as these
    // two flags.
    EXPECT_EQ(chart.children[1].flags, StreamComponent::Inherited | StreamComponent::ChildPos);
}

TEST(ComponentStream, EveryCutOfAStreamIsRefused)
{
    const QByteArray whole = chartStream();
    // Runs from the empty stream to one byte short of the whole; the full length is left out
    // because it is valid.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(readComponentStream(QByteArrayView(whole).first(n)), EReadError);
    }
}

TEST(ComponentStream, DamagedStreamsAreRefused)
{
    // Opens the given number of lists inside one setting and closes them all, so the stream is
    // well formed and its depth is the only thing to refuse.
    auto deepLists = [](int depth) {
        ComponentStreamWriter w;
        w.signature().begin(QStringLiteral("TChart"), QString()).name(QStringLiteral("X"));
        for (int i = 0; i < depth; ++i)
            w.beginList();
        for (int i = 0; i < depth; ++i)
            w.endList();
        return w.end().end().bytes();
    };
    // The end() after each begin() closes the settings, so the next panel is written as a child of
    // the last one. The second loop closes the child lists, innermost first.
    auto deepComponents = [](int depth) {
        ComponentStreamWriter w;
        w.signature();
        for (int i = 0; i < depth; ++i)
            w.begin(QStringLiteral("TPanel"), QString()).end();
        for (int i = 0; i < depth; ++i)
            w.end();
        return w.bytes();
    };
    // Puts raw bytes where the tag of a value is expected, inside an otherwise complete component.
    auto withValue = [](const QByteArray &value) {
        ComponentStreamWriter w;
        w.signature().begin(QStringLiteral("TChart"), QString()).name(QStringLiteral("X")).raw(value);
        return w.end().end().bytes();
    };
    // Byte strings holding zeros are given an explicit length; without it QByteArray would stop at
    // the first zero and the case would test a shorter stream.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"no signature", QByteArray("TPF1\x06TChart\x00\x00\x00", 13)},
        {"a text definition", QByteArray("object Chart1: TChart\nend\n")},
        {"no class name", QByteArray("TPF0\x00\x00\x00\x00", 8)},
        {"unknown value tag", withValue(QByteArray("\x7f", 1))},
        {"binary longer than the stream", withValue(QByteArray("\x0a\xff\xff\xff\x7f", 5))},
        {"negative length", withValue(QByteArray("\x0c\xfe\xff\xff\xff", 5))},
        {"wide string longer than the stream", withValue(QByteArray("\x12\x00\x00\x00\x40", 5))},
        {"collection item without its list", withValue(QByteArray("\x0e\x02\x01\x06", 4))},
        {"lists nested a million deep", deepLists(1000000)},
        {"components nested a million deep", deepComponents(1000000)},
    };
    // The two deep cases need a depth limit in the reader: unbounded recursion would exhaust the
    // stack and end the process instead of throwing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(readComponentStream(c.bytes), EReadError);
    }
    // Nesting as real definitions have it reads.
    EXPECT_NO_THROW(readComponentStream(deepLists(20)));
    // Together with the refused cases this places the limit somewhere above 20 and below a
    // million.
    EXPECT_NO_THROW(readComponentStream(deepComponents(20)));
}

} // namespace
