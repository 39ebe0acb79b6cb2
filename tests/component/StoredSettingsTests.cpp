// Walking and copying an object's stored settings.

#include "component/Persistent.h"
#include "component/StoredSettings.h"
#include "component/TComponent.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace mzsf;

namespace {

// The innermost object, two levels below TWhole, so that paths such as Part.Inner.Depth and a
// depth of 2 occur.
class TInner : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Depth MEMBER depth)

public:
    using QObject::QObject;
    int depth = 0;
};

// A sub-object with a sub-object of its own and a setting that cannot be written.
class TPart : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER width)
    Q_PROPERTY(TInner *Inner READ inner)
    Q_PROPERTY(int Fixed READ fixed)

public:
    // The inner object is a child of this part and is deleted along with it.
    explicit TPart(QObject *parent = nullptr) : QObject(parent), m_inner(new TInner(this)) {}
    TInner *inner() const { return m_inner; }
    // Without a WRITE function the walk still reports it, while copying has to get past it without
    // failing.
    int fixed() const { return 7; }
    int width = 0;

private:
    TInner *m_inner;
};

class TItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER caption)

public:
    // The collection knows its items only by meta object, and through that only a constructor
    // marked invokable can be called.
    Q_INVOKABLE explicit TItem(QObject *parent = nullptr) : QObject(parent) {}
    QString caption;
};

// Every kind of setting; Left is redeclared over the component's own, Scratch is not stored.
class TWhole : public TComponent {
    Q_OBJECT
    Q_PROPERTY(double Left MEMBER left)
    Q_PROPERTY(TPart *Part READ part)
    Q_PROPERTY(mzsf::TStrings *Lines READ lines)
    Q_PROPERTY(mzsf::TCollection *Items READ items)
    Q_PROPERTY(QObject *Link MEMBER link)
    Q_PROPERTY(int Scratch MEMBER scratch STORED false)
    Q_PROPERTY(QString Caption MEMBER caption)

public:
    // The part, the lines and the collection are created here as owned objects, whereas link stays
    // null: it points to something owned elsewhere.
    explicit TWhole(TComponent *owner = nullptr)
        : TComponent(owner), m_part(new TPart(this)), m_lines(new TStrings(this)),
          m_items(new TCollection(&TItem::staticMetaObject, this))
    {
    }
    TPart *part() const { return m_part; }
    TStrings *lines() const { return m_lines; }
    TCollection *items() const { return m_items; }
    // The cast holds because the collection was built with TItem's meta object.
    TItem *item(int i) const { return static_cast<TItem *>(m_items->item(i)); }

    double left = 0;
    QObject *link = nullptr;
    int scratch = 0;
    QString caption;

private:
    TPart *m_part;
    TStrings *m_lines;
    TCollection *m_items;
};

// One step of the walk, reduced to what the tests compare.
struct Visited {
    QString path;
    SettingKind kind;
    int depth;
    // Lets whole vectors be compared in one expectation, order included.
    bool operator==(const Visited &) const = default;
};

// GoogleTest finds this by argument type, so a failed comparison prints paths and kinds instead of
// raw bytes.
void PrintTo(const Visited &v, std::ostream *os)
{
    *os << v.path.toStdString() << "/" << int(v.kind) << "/" << v.depth;
}

constexpr auto V = SettingKind::Value;
constexpr auto Sub = SettingKind::SubObject;

TEST(StoredSettings, TheWalkVisitsStoredSettingsInOrderAndGoesIntoWhatTheObjectOwns)
{
    // The answer given for an object decides only whether the walk goes inside; the object itself
    // is reported either way.
    struct Case {
        const char *what;
        std::function<bool(const Setting &)> into; // answer for owned objects
        std::vector<Visited> expected;
    };
    // The settings each walk starts with. Left is listed once, although both the component and
    // TWhole declare it.
    const std::vector<Visited> own = {{"Name", V, 0}, {"Tag", V, 0}, {"Top", V, 0}, {"Left", V, 0}};
    // Works on a copy, so own stays unchanged for the next case.
    auto with = [&own](std::vector<Visited> rest) {
        std::vector<Visited> all = own;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // Scratch is missing from all three lists because it is not stored. In the last case Part is
    // entered but Part.Inner, at depth 1, is only reported; Lines and Items are at depth 0 yet of
    // another kind, so they are passed over too.
    const Case cases[] = {
        {"everything", [](const Setting &) { return true; },
         with({{"Part", Sub, 0},
               {"Part.Width", V, 1},
               {"Part.Inner", Sub, 1},
               {"Part.Inner.Depth", V, 2},
               {"Part.Fixed", V, 1},
               {"Lines", SettingKind::Strings, 0},
               {"Lines.Strings", V, 1},
               {"Lines.Text", V, 1},
               {"Items", SettingKind::Collection, 0},
               {"Items[0].Caption", V, 1},
               {"Items[1].Caption", V, 1},
               {"Link", SettingKind::Reference, 0},
               {"Caption", V, 0}})},
        {"passing over the owned objects", [](const Setting &) { return false; },
         with({{"Part", Sub, 0},
               {"Lines", SettingKind::Strings, 0},
               {"Items", SettingKind::Collection, 0},
               {"Link", SettingKind::Reference, 0},
               {"Caption", V, 0}})},
        {"one level deep", [](const Setting &s) { return s.depth == 0 && s.kind == Sub; },
         with({{"Part", Sub, 0},
               {"Part.Width", V, 1},
               {"Part.Inner", Sub, 1},
               {"Part.Fixed", V, 1},
               {"Lines", SettingKind::Strings, 0},
               {"Items", SettingKind::Collection, 0},
               {"Link", SettingKind::Reference, 0},
               {"Caption", V, 0}})},
    };
    TWhole whole;
    // Two items, so the expected paths carry the indexes 0 and 1.
    whole.items()->add();
    whole.items()->add();
    for (const Case &c : cases) {
        std::vector<Visited> visited;
        walkSettings(&whole, [&](const Setting &s) {
            visited.push_back({s.path(), s.kind, s.depth});
            return c.into(s);
        });
        EXPECT_EQ(visited, c.expected) << c.what;
    }
}

TEST(StoredSettings, TheCounterpartIsWalkedAlongside)
{
    // Both objects have the same class; the second supplies the matching value for each setting
    // met in the first.
    TWhole whole, defaults;
    defaults.part()->inner()->depth = 3;
    defaults.caption = QStringLiteral("default");
    whole.items()->add();
    whole.items()->add();
    // One item against two above: the second item has nothing to be matched with.
    defaults.items()->add();
    static_cast<TItem *>(defaults.items()->item(0))->caption = QStringLiteral("first");
    QMap<QString, QVariant> seen;
    QMap<QString, QObject *> owners;
    walkSettings(
        &whole,
        [&](const Setting &s) {
            // Stored by path, so the checks below do not depend on the order of the walk.
            seen[s.path()] = s.counterpartValue();
            owners[s.path()] = s.counterpart;
            return true;
        },
        &defaults);
    EXPECT_EQ(seen[QStringLiteral("Part.Inner.Depth")], QVariant(3));
    // The counterpart is the nested object that holds the setting, not the root object passed in.
    EXPECT_EQ(owners[QStringLiteral("Part.Inner.Depth")], defaults.part()->inner());
    EXPECT_EQ(seen[QStringLiteral("Caption")], QVariant(QStringLiteral("default")));
    EXPECT_EQ(seen[QStringLiteral("Items[0].Caption")], QVariant(QStringLiteral("first")));
    // The counterpart has one item only.
    EXPECT_EQ(owners[QStringLiteral("Items[1].Caption")], nullptr);
    // A missing counterpart gives an invalid value, which differs from an item whose caption is
    // merely empty.
    EXPECT_FALSE(seen[QStringLiteral("Items[1].Caption")].isValid());
}

TEST(StoredSettings, AssignCopiesValuesLinesAndOwnedObjectsButNotNameReferencesOrItems)
{
    // Both objects share an owner, in which a name can be taken only once; copying the name would
    // clash with the source.
    TComponent owner;
    auto *from = new TWhole(&owner);
    auto *to = new TWhole(&owner);
    from->setName(QStringLiteral("From"));
    to->setName(QStringLiteral("To"));
    from->setTag(5);
    from->setDesignTop(9);
    from->left = 2.5;
    from->part()->width = 40;
    from->part()->inner()->depth = 2;
    from->lines()->setText(QStringLiteral("one\r\ntwo"));
    // Added to the source only, so a copied item would raise the target's count above 0.
    from->items()->add();
    from->link = &owner;
    from->scratch = 11;
    from->caption = QStringLiteral("标题");

    // The target comes first, the source second.
    assignSettings(*to, *from);

    EXPECT_EQ(to->name(), QStringLiteral("To"));
    EXPECT_EQ(to->tag(), 5);
    EXPECT_EQ(to->designTop(), 9);
    EXPECT_EQ(to->left, 2.5);
    // The value arrives in the target's own part; the sub-objects themselves are not exchanged.
    EXPECT_EQ(to->part()->width, 40);
    EXPECT_EQ(to->part()->inner()->depth, 2);
    EXPECT_EQ(to->lines()->strings(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(to->items()->count(), 0);
    // A reference is left alone, since the object it points to belongs to neither side.
    EXPECT_EQ(to->link, nullptr);
    EXPECT_EQ(to->scratch, 0);
    EXPECT_EQ(to->caption, QStringLiteral("标题"));
}

// A font keeps its height exactly: the size, whole points, would round it on the way.
TEST(StoredSettings, AFontTakesTheHeightAndAnnouncesOneChange)
{
    TFont from, to;
    // At 96 pixels per inch, 14 pixels are 14 * 72 / 96 = 10.5 points. No whole size holds that,
    // so a copy made through the size would come back with another height.
    from.setHeight(-14);
    from.setName(QStringLiteral("宋体"));
    from.setStyle(TFont::fsBold | TFont::fsItalic);
    from.setColor(0x0000FF);
    from.setCharset(134);
    from.setPixelsPerInch(120);
    // Attached before the copy, so it counts each announcement the copy makes.
    QSignalSpy changes(&to, &TFont::changed);
    to.assign(from);
    // Several settings differ, yet listeners must hear of them once, after a single assign.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(to == from);
    EXPECT_EQ(to.height(), -14);
    // The resolution of 120 stays with the source. The fonts compare equal above all the same, so
    // equality does not take the resolution into account.
    EXPECT_EQ(to.pixelsPerInch(), 96);
}

} // namespace

#include "StoredSettingsTests.moc"
