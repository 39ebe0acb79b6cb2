/*
 * Reads window definitions from text into live components and checks both the resulting settings
 * and the order in which things happen. The test classes append their creation, linking, loading
 * and destruction to one shared list, g_events, which the fixture empties before each test. The
 * order required is: create all components, link references, announce that the definition is read,
 * then run the after-loading steps. Class names in a definition are resolved through
 * ClassRegistry, so the fixture registers the test classes first.
 */
#include "component/ClassRegistry.h"
#include "component/DefinitionReader.h"
#include "component/Persistent.h"
#include "component/TComponent.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mzsf;

namespace {

// Shared by all components of a test, so entries from different objects keep their true order.
QStringList g_events;

// A component with the kinds of settings window definitions hold.
class TNode : public TComponent {
    Q_OBJECT
    Q_PROPERTY(mzsf::TComponent *Link READ link WRITE setLink)
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(QString Text MEMBER text)
    Q_PROPERTY(Mode Kind MEMBER kind)
    Q_PROPERTY(mzsf::TFont *Font READ font)
    Q_PROPERTY(mzsf::TStrings *Lines READ lines)
    Q_PROPERTY(mzsf::TNotifyEvent OnFire MEMBER onFire)

public:
    // Definitions spell the value by name, which Q_ENUM makes available at run time.
    enum Mode { mdOne, mdTwo, mdThree };
    Q_ENUM(Mode)

    explicit TNode(TComponent *owner = nullptr)
        : TComponent(owner), m_font(new TFont(this)), m_lines(new TStrings(this))
    {
        // Logged without a name, because the name is set only after construction.
        g_events.append(QStringLiteral("create"));
    }
    // The name can still be read here: the base class that holds it is destroyed after this body.
    ~TNode() override { g_events.append(QStringLiteral("destroy ") + name()); }

    TComponent *link() const { return m_link; }
    void setLink(TComponent *c)
    {
        // The linked component exists once the reader links it, whatever its place.
        g_events.append(QStringLiteral("link %1 -> %2").arg(name(), c ? c->name() : QString()));
        m_link = c;
    }
    TFont *font() const { return m_font; }
    TStrings *lines() const { return m_lines; }

    // Logs on completion of the object's own step, which lets a test see that nested objects
    // finish before the one holding them.
    void loaded() override
    {
        TComponent::loaded();
        g_events.append(QStringLiteral("loaded ") + name());
    }
    // Nested objects belong to this node, as report objects belong to their report.
    TComponent *childOwner() override { return this; }
    // Keeps nested objects in definition order. As childOwner() returns this node, they are owned
    // here and do not count among the root's components.
    void insertChild(TComponent *child) override { children.append(child); }

    int count = 0;
    QString text;
    Mode kind = mdOne;
    TNotifyEvent onFire;
    QList<TComponent *> children;

private:
    TComponent *m_link = nullptr;
    TFont *m_font;
    TStrings *m_lines;
};

// A component whose construction fails, as a connection without its data-access objects.
class TFailing : public TComponent {
    Q_OBJECT
public:
    explicit TFailing(TComponent *owner) : TComponent(owner)
    {
        // The base part is already constructed with its owner at this point; leaving the
        // constructor by an exception destroys that part again, and no TFailing ever exists.
        throw Exception(QStringLiteral("Error creating object"));
    }
};

// A and B are settable properties, so components of those names are bound to them. A component
// without such a member, like C in the linking test, is simply created.
class TRoot : public TComponent {
    Q_OBJECT
    Q_PROPERTY(mzsf::TComponent *A MEMBER A)
    Q_PROPERTY(mzsf::TComponent *B MEMBER B)
    Q_PROPERTY(int Width MEMBER width)
public:
    using TComponent::TComponent;
    // Marks the point between linking and the first loaded() call.
    void definitionRead() override { g_events.append(QStringLiteral("definition read")); }
    void loaded() override
    {
        TComponent::loaded();
        g_events.append(QStringLiteral("loaded root"));
    }
    TComponent *A = nullptr;
    TComponent *B = nullptr;
    int width = 0;
    QObject *fired = nullptr;
public slots:
    // Found by name from a line such as "OnFire = AFire"; it keeps the sender so the test can tell
    // which component fired.
    void AFire(QObject *Sender) { fired = Sender; }
};

struct Reader : ::testing::Test {
    // Runs once, before the first test of the suite.
    static void SetUpTestSuite()
    {
        ClassRegistry::add<TNode>(QStringLiteral("TNode"));
        ClassRegistry::add<TFailing>(QStringLiteral("TFailing"));
    }
    void SetUp() override { g_events.clear(); }
    // Each test gets a fixture object of its own and with it a fresh root, destroyed after the
    // test body.
    std::unique_ptr<TRoot> root = std::make_unique<TRoot>();
};

// Follows one component through number, string, enumeration, sub-object, set, line list and event
// settings.
TEST_F(Reader, SettingsInStoredOrderAndFieldsBoundByName)
{
    readDefinition(root.get(), QStringLiteral(R"(object Root: TRoot
  Width = 544
  object A: TNode
    Count = $10
    Text = 'It''s '#32479#35745
    Kind = mdThree
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold, fsItalic]
    Font.Color = clWindowText
    Lines.Strings = (
      'select 1'
      '')
    OnFire = AFire
  end
end
)"));
    EXPECT_EQ(root->name(), QStringLiteral("Root"));
    EXPECT_EQ(root->width, 544);
    auto *a = qobject_cast<TNode *>(root->A);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->owner(), root.get());
    EXPECT_EQ(a->count, 16);
    // A doubled quote inside quotes is one quote, and #32479#35745 are characters given by code,
    // joined to the quoted part before them.
    EXPECT_EQ(a->text, QStringLiteral("It's 统计"));
    EXPECT_EQ(a->kind, TNode::mdThree);
    EXPECT_EQ(a->font()->height(), -11);
    EXPECT_EQ(a->font()->name(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(a->font()->style(), TFont::FontStyles(TFont::fsBold | TFont::fsItalic));
    EXPECT_EQ(a->font()->color(), clWindowText);
    // The empty last string is a line of its own and must not be dropped.
    EXPECT_EQ(a->lines()->strings(), QStringList({"select 1", ""}));
    // Calling the event proves the link to the root's slot, not just that a name was stored.
    a->onFire(a);
    EXPECT_EQ(root->fired, a);
}

TEST_F(Reader, ReferencesToLaterComponentsAreLinkedBeforeAnyAfterLoadingStep)
{
    readDefinition(root.get(), QStringLiteral(R"(object Root: TRoot
  object A: TNode
    Link = B
  end
  object B: TNode
    Link = A
    object B1: TNode
      Link = Root
    end
    object B2: TNode
    end
  end
  object C: TNode
  end
end
)"));
    EXPECT_EQ(qobject_cast<TNode *>(root->A)->link(), root->B);
    EXPECT_EQ(qobject_cast<TNode *>(root->B)->link(), root->A);
    // Five creations for A, B, B1, B2 and C come before any link, which is why A can refer to B
    // further down.
    const QStringList expected = {
        "create",
        "create",
        "create",
        "create",
        "create",
        "link A -> B",
        "link B -> A",
        "link B1 -> Root",
        "definition read",
        // The root first, then each object in definition order, nested objects before the
        // object holding them.
        "loaded root",
        "loaded A",
        "loaded B1",
        "loaded B2",
        "loaded B",
        "loaded C",
    };
    // Comparing the whole list also catches an extra or repeated step.
    EXPECT_EQ(g_events, expected);
    auto *b = qobject_cast<TNode *>(root->B);
    ASSERT_EQ(b->children.size(), 2);
    EXPECT_EQ(b->children[0]->owner(), b);
    // Only A, B and C; B1 and B2 belong to B.
    EXPECT_EQ(root->components().size(), 3);
    EXPECT_FALSE(b->isLoading());
}

TEST_F(Reader, BrokenDefinitionsFailWithTheirLine)
{
    const struct {
        const char *text;
        const char *line;
        const char *what;
    } cases[] = {
        {"object Root: TRoot\n  object A: TNoSuchClass\n  end\nend\n", "line 2", "TNoSuchClass"},
        {"object Root: TRoot\n  object A: TNode\n    Colour = 5\n  end\nend\n", "line 3", "Colour"},
        {"object Root: TRoot\n  Width = 1\n  object A: TNode\n\n    Count = 'ten'\n  end\nend\n", "line 5", "Count"},
        {"object Root: TRoot\n  object A: TNode\n    Kind = mdFour\n  end\nend\n", "line 3", "Kind"},
        {"object Root: TRoot\n  object A: TNode\n    Link = Nobody\n  end\nend\n", "line 3", "Nobody"},
        {"object Root: TRoot\n  object A: TNode\n    OnFire = NoHandler\n  end\nend\n", "line 3", "NoHandler"},
        {"object Root: TRoot\n  object A: TNode\n    Text = 'open\n  end\nend\n", "line 3", ""},
        {"object Root: TRoot\n  object A: TNode\n  end\n", "line 4", ""},
        {"object Root: TOther\nend\n", "line 1", "TOther"},
        {"object Root: TRoot\n  object A: TNode\n  end\n  object A: TNode\n  end\nend\n", "line 4", ""},
    };
    for (const auto &c : cases) {
        // A new root for each case, since a failed read can leave components behind in it.
        TRoot r;
        try {
            readDefinition(&r, QString::fromUtf8(c.text));
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no failure for:\n" << c.text;
        } catch (const EReadError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.line))) << e.message().toStdString() << "\nfor:\n"
                                                                     << c.text;
            EXPECT_TRUE(e.message().contains(QLatin1String(c.what))) << e.message().toStdString();
        }
    }
}

TEST_F(Reader, FailureWhileCreatingAComponentLeavesWithItsOwnClassAndNothingLoads)
{
    // Held by a plain pointer so that the test can destroy it midway and then look at the events.
    auto *r = new TRoot;
    try {
        readDefinition(r, QStringLiteral(R"(object Root: TRoot
  object A: TNode
  end
  object B: TFailing
  end
end
)"));
        ADD_FAILURE() << "no failure";
    } catch (const EReadError &) {
        // Caught apart from the general case, so a failure repackaged as a read error is told from
        // the one the constructor threw.
        ADD_FAILURE() << "the component's own failure must pass unchanged";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.className(), "Exception");
        EXPECT_EQ(e.message(), QStringLiteral("Error creating object"));
    }
    EXPECT_FALSE(g_events.contains(QStringLiteral("loaded A")));
    // The caller destroys the partly built root with what was created so far.
    delete r;
    // The entry carries the name, so A was already named and owned by the root when creating B
    // failed.
    EXPECT_TRUE(g_events.contains(QStringLiteral("destroy A")));
}

TEST_F(Reader, EmbeddedDefinitionMissing)
{
    // A resource that is not there has to throw instead of giving back an empty definition.
    EXPECT_THROW(definitionResource(QStringLiteral("NOSUCHFORM")), Exception);
}

} // namespace

#include "DefinitionReaderTests.moc"
