// Settings written from text and from definition values, and the text written back.

#include "component/Persistent.h"
#include "component/PropertyWriter.h"
#include "component/TComponent.h"
#include "component/ValueConverter.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <QPointF>
#include <optional>

using namespace mzsf;

namespace {

// One setting of each kind a definition holds.
class TSample : public TComponent {
    Q_OBJECT
    Q_PROPERTY(Mode Mode MEMBER mode)
    Q_PROPERTY(Sides Sides READ getSides WRITE setSides)
    Q_PROPERTY(mzsf::TNotifyEvent OnFire MEMBER onFire)
    Q_PROPERTY(mzsf::TStrings *Lines READ lines)
    Q_PROPERTY(mzsf::TComponent *Link MEMBER link)
    Q_PROPERTY(bool Flag MEMBER flag)
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(qint64 Big MEMBER big)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(QStringList List MEMBER list)
    Q_PROPERTY(QByteArray Bytes MEMBER bytes)
    Q_PROPERTY(QPointF Point MEMBER point)

public:
    // Numbered from 0, so the number 1 in the cases below means mdTwo.
    enum Mode { mdOne, mdTwo, mdThree };
    Q_ENUM(Mode)
    enum Side { sdLeft = 1, sdRight = 2, sdTop = 4, sdBottom = 8 };
    // The sides are single bits and combine freely: sdLeft with sdTop is 1 + 4 = 5. Together with
    // Q_FLAG this makes the property a set of names, not a single choice.
    Q_DECLARE_FLAGS(Sides, Side)
    Q_FLAG(Sides)

    explicit TSample(TComponent *owner = nullptr) : TComponent(owner), m_lines(new TStrings(this)) {}
    TStrings *lines() const { return m_lines; }
    Sides getSides() const { return sides; }
    void setSides(Sides v) { sides = v; }

    Mode mode = mdOne;
    Sides sides;
    TNotifyEvent onFire;
    TComponent *link = nullptr;
    bool flag = false;
    int count = 0;
    qint64 big = 0;
    double ratio = 0;
    QString caption;
    QStringList list;
    QByteArray bytes;
    QPointF point;

public slots:
    // Exists to be named by an event; the tests check the binding and never call it.
    void Fire(QObject *) {}

private:
    TStrings *m_lines;
};

// The name must be one the class declares: for an unknown one indexOfProperty gives -1, and the
// property returned is invalid.
QMetaProperty property(const QObject &o, const char *name)
{
    return o.metaObject()->property(o.metaObject()->indexOfProperty(name));
}

// The setting as the tests compare it: the text form, or the lines of a TStrings.
QString shown(const TSample &o, const char *name)
{
    return valueText(property(o, name), property(o, name).read(&o));
}

// The root is declared first because the initialisers of both samples need it, and members are
// built in the order of declaration.
struct Owner {
    TComponent root;
    TSample *sample = new TSample(&root);
    TSample *other = new TSample(&root);
    // Gives the Link cases a component to find; the sample itself stays unnamed.
    Owner() { other->setName(QStringLiteral("Other")); }
    // The sample is the object whose methods events may name, and component names are looked up in
    // root. The lookup captures this, so the context must not outlive the Owner it came from.
    LoadContext context()
    {
        return LoadContext(
            sample, [this](const QString &n) -> QObject * { return root.findComponent(n); }, true);
    }
};

TEST(ValueConverter, TextTakesEachKindOfSettingOrNamesWhatItCannotTake)
{
    // One row is one attempt on a fresh object, covering both accepted and refused text.
    struct Case {
        const char *property;
        QString text;
        std::optional<QString> stored; // read back as text; none: the text is refused
    };
    // Names ignore letter case and, for Mode, surrounding spaces, while Caption keeps its spaces.
    // Count takes hexadecimal and colour names and rounds halves away from zero: 2.5 gives 3, -2.5
    // gives -3. 1e30 does not fit an int and is refused. Ratio accepts a comma as decimal sign.
    // Line breaks of any style come back as CR LF, with a closing one for Lines but not for List.
    const Case cases[] = {
        {"Mode", "mdTwo", "mdTwo"},
        {"Mode", " mdthree ", "mdThree"},
        {"Mode", "1", "mdTwo"},
        {"Mode", "[mdOne]", "mdOne"},
        {"Mode", "mdOne,mdTwo", std::nullopt},
        {"Mode", "mdFour", std::nullopt},
        {"Sides", "sdLeft,sdTop", "sdLeft,sdTop"},
        {"Sides", "[sdLeft, sdBottom]", "sdLeft,sdBottom"},
        {"Sides", "16", "16"}, // a bit without a name is kept
        {"Sides", "", ""},
        {"Sides", "sdLeft,sdNowhere", std::nullopt},
        {"Flag", "True", "True"},
        {"Flag", "1", "True"},
        {"Flag", "false", "False"},
        {"Flag", "0", "False"},
        {"Flag", "yes", std::nullopt},
        {"Count", "12", "12"},
        {"Count", "$FF", "255"},
        {"Count", "clRed", "255"},
        {"Count", "2.5", "3"},
        {"Count", "-2.5", "-3"},
        {"Count", "abc", std::nullopt},
        {"Count", "1e30", std::nullopt},
        {"Big", "9000000000", "9000000000"},
        {"Ratio", "1.5", "1.5"},
        {"Ratio", "1,5", "1.5"},
        {"Ratio", "x", std::nullopt},
        {"Caption", " a b ", " a b "},
        {"List", "a\r\nb\n", "a\r\nb"},
        {"Lines", "x\ry", "x\r\ny\r\n"},
        {"Bytes", "0aff", "0AFF"},
        {"Link", "Other", "Other"},
        {"Link", "nil", ""},
        {"Link", "", ""},
        {"Point", "1,2", std::nullopt},
    };
    for (const Case &c : cases) {
        // Nothing written by one case can be seen by the next.
        Owner o;
        LoadContext ctx = o.context();
        // Taken before the attempt, to show that refused text leaves the setting as it was.
        const QString before = shown(*o.sample, c.property);
        try {
            writePropertyText(o.sample, QLatin1String(c.property), c.text, ctx);
            // Inside the try, so a failure that appears only when names are resolved is judged
            // like one from the write itself.
            ctx.resolve();
            // Reached only if the text was taken. It fails a row that expected a refusal, and it
            // protects the dereference below.
            ASSERT_TRUE(c.stored.has_value()) << c.property << " took " << c.text.toStdString();
            EXPECT_EQ(shown(*o.sample, c.property), *c.stored) << c.property << " " << c.text.toStdString();
        } catch (const EReadError &e) {
            ASSERT_FALSE(c.stored.has_value())
                << c.property << " " << c.text.toStdString() << ": " << e.message().toStdString();
            // The message quotes the text exactly as given, not a trimmed or converted form.
            EXPECT_EQ(e.message(), QStringLiteral("Invalid property value: ") + c.text) << c.property;
            EXPECT_EQ(shown(*o.sample, c.property), before) << c.property;
        }
    }
}

TEST(ValueConverter, AnEnumerationNumberWithoutANameIsARangeError)
{
    Owner o;
    LoadContext ctx = o.context();
    // Not the default mdOne, so a write that reset the setting before failing would be noticed.
    o.sample->mode = TSample::mdThree;
    try {
        writePropertyText(o.sample, QStringLiteral("Mode"), QStringLiteral("77"), ctx);
        // Without this the test would pass when 77 is accepted without an exception.
        FAIL() << "took 77";
    } catch (const EEnumRange &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid property value: 77"));
    }
    EXPECT_EQ(o.sample->mode, TSample::mdThree);
}

TEST(ValueConverter, AnEventNamesAMethodOfTheOwner)
{
    Owner o;
    LoadContext ctx = o.context();
    // Spaces and lower case are deliberate: the method is still found, and the binding below holds
    // its declared spelling, Fire.
    writePropertyText(o.sample, QStringLiteral("OnFire"), QStringLiteral(" fire "), ctx);
    // The binding is checked only after names have been resolved.
    ctx.resolve();
    EXPECT_EQ(o.sample->onFire.target, o.sample);
    EXPECT_EQ(o.sample->onFire.method, QByteArray("Fire"));
}

// The window-definition reader hands over values as spelled; they reach the same settings.
TEST(ValueConverter, SpelledValuesTakeTheSameWay)
{
    // Built by hand: the kind says which field counts, here names for a set. The second name is in
    // lower case to show that letter case is ignored here too.
    PropertyValue sides;
    sides.kind = PropertyValue::Kind::Set;
    sides.names = QStringList{QStringLiteral("sdRight"), QStringLiteral("sdtop")};
    PropertyValue lines;
    lines.kind = PropertyValue::Kind::List;
    lines.list = {PropertyValue::ofString(QStringLiteral("a")), PropertyValue::ofString(QStringLiteral("b"))};
    PropertyValue bytes;
    bytes.kind = PropertyValue::Kind::Binary;
    bytes.binary = QByteArray("\x0a\xff", 2);
    struct Case {
        const char *property;
        PropertyValue value;
        std::optional<QString> stored;
    };
    // Stricter than plain text, because the kind must suit the setting. A quoted string is no
    // enumeration name, 1 is no Flag, 2.0 is no Count and a bare name is no set, although an
    // integer may stand for a Ratio. Lists of strings are joined with CR LF for Caption. A string
    // given for Bytes is taken by its bytes: A becomes 41.
    const Case cases[] = {
        {"Mode", PropertyValue::ofIdent(QStringLiteral("mdThree")), "mdThree"},
        {"Mode", PropertyValue::ofInteger(1), "mdTwo"},
        {"Mode", PropertyValue::ofString(QStringLiteral("mdTwo")), std::nullopt},
        {"Sides", sides, "sdRight,sdTop"},
        {"Sides", PropertyValue::ofIdent(QStringLiteral("sdTop")), std::nullopt},
        {"Flag", PropertyValue::ofIdent(QStringLiteral("TRUE")), "True"},
        {"Flag", PropertyValue::ofInteger(1), std::nullopt},
        {"Count", PropertyValue::ofIdent(QStringLiteral("DEFAULT_CHARSET")), "1"},
        {"Count", PropertyValue::ofFloat(2.0), std::nullopt},
        {"Ratio", PropertyValue::ofInteger(3), "3"},
        {"Caption", lines, "a\r\nb"},
        {"List", lines, "a\r\nb"},
        {"Lines", lines, "a\r\nb\r\n"},
        {"Bytes", bytes, "0AFF"},
        {"Bytes", PropertyValue::ofString(QStringLiteral("A")), "41"},
        {"Link", PropertyValue::ofIdent(QStringLiteral("other")), "Other"},
        {"Point", PropertyValue::ofInteger(1), std::nullopt},
    };
    for (const Case &c : cases) {
        Owner o;
        LoadContext ctx = o.context();
        try {
            writeProperty(o.sample, QLatin1String(c.property), c.value, ctx);
            ctx.resolve();
            // Also keeps the next line from reading an expected text that is not there.
            ASSERT_TRUE(c.stored.has_value()) << c.property;
            EXPECT_EQ(shown(*o.sample, c.property), *c.stored) << c.property;
        } catch (const EReadError &e) {
            EXPECT_FALSE(c.stored.has_value()) << c.property << ": " << e.message().toStdString();
        }
    }
}

// What the text form writes, the text form reads back to the same value.
TEST(ValueConverter, WrittenTextReadsBackToTheSameValue)
{
    struct Case {
        const char *property;
        QVariant value;
        QString text;
    };
    // A set falls back to a number as soon as one bit has no name: sdLeft with 16 is 1 + 16 = 17.
    // Floats are written with as many digits as reading them back needs, so 0.1 stays short while
    // a third takes sixteen digits.
    const Case cases[] = {
        {"Mode", QVariant::fromValue(TSample::mdThree), "mdThree"},
        {"Sides", QVariant::fromValue(TSample::Sides(TSample::sdLeft | TSample::sdTop)), "sdLeft,sdTop"},
        {"Sides", QVariant::fromValue(TSample::Sides(TSample::sdLeft | 16)), "17"},
        {"Sides", QVariant::fromValue(TSample::Sides()), ""},
        {"Flag", true, "True"},
        {"Count", -7, "-7"},
        {"Ratio", 0.1, "0.1"},
        {"Ratio", 1.0 / 3, "0.3333333333333333"},
        {"Ratio", 1e-7, "1e-07"},
        {"Caption", QStringLiteral("一 二"), "一 二"},
        {"List", QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")}, "a\r\n\r\nc"},
        {"Bytes", QByteArray("\x00\x7f", 2), "007F"},
    };
    for (const Case &c : cases) {
        Owner o;
        const QMetaProperty p = property(*o.sample, c.property);
        // Written through Qt's own property system, so the starting value does not depend on the
        // converter under test.
        ASSERT_TRUE(p.write(o.sample, c.value)) << c.property;
        const QString text = valueText(p, p.read(o.sample));
        EXPECT_EQ(text, c.text) << c.property;
        // A second, untouched object: the value can only have come through the text.
        Owner back;
        LoadContext ctx = back.context();
        // No resolve() follows, because none of these rows sets a link or an event.
        writePropertyText(back.sample, QLatin1String(c.property), text, ctx);
        // Compares the values themselves, not their texts, so a loss hidden by the text form would
        // still show.
        EXPECT_EQ(p.read(back.sample), p.read(o.sample)) << c.property << " " << text.toStdString();
    }
}

TEST(ValueConverter, TypesFollowTheProperty)
{
    Owner o;
    // The type comes from the property's declaration, not from its current value. Count and Big
    // share Integer despite their different widths, while List, a QStringList, is told apart from
    // Lines, a TStrings object. Point has a type the converter does not handle, which is why both
    // tables above refuse it.
    const std::pair<const char *, ValueType> cases[] = {
        {"Mode", ValueType::Enum},         {"Sides", ValueType::Set},   {"OnFire", ValueType::Event},
        {"Lines", ValueType::Strings},     {"Link", ValueType::Object}, {"Flag", ValueType::Bool},
        {"Count", ValueType::Integer},     {"Big", ValueType::Integer}, {"Ratio", ValueType::Float},
        {"Caption", ValueType::Text},      {"List", ValueType::Lines},  {"Bytes", ValueType::Bytes},
        {"Point", ValueType::Unsupported},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(valueType(o.sample, property(*o.sample, name)), type) << name;
}

} // namespace

#include "ValueConverterTests.moc"
