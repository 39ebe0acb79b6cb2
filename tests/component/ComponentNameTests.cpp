// An owner finds its components by name, ignoring letter case, through renames, removals
// and components handed over from another owner.
#include "component/TComponent.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mzsf;

namespace {

// An owner that takes components from another, as a definition's owner does.
class Owner : public TComponent {
public:
    using TComponent::insertComponent;
};

TComponent *named(TComponent *owner, const QString &name)
{
    auto *c = new TComponent(owner);
    c->setName(name);
    return c;
}

} // namespace

TEST(ComponentNames, FoundIgnoringLetterCaseThroughRenamesAndRemovals)
{
    Owner owner;
    TComponent *memo = named(&owner, QStringLiteral("Memo1"));
    TComponent *umlaut = named(&owner, QStringLiteral("Ärger"));
    TComponent *chinese = named(&owner, QStringLiteral("报表标题"));
    auto *unnamed = new TComponent(&owner);
    const struct {
        const char *name;
        TComponent *found;
    } lookups[] = {
        {"memo1", memo},       {"MEMO1", memo},   {"ärger", umlaut},   {"ÄRGER", umlaut},
        {"报表标题", chinese}, {"Memo", nullptr}, {"Memo12", nullptr}, {"", nullptr},
    };
    for (const auto &l : lookups)
        EXPECT_EQ(owner.findComponent(QString::fromUtf8(l.name)), l.found) << l.name;

    // A name taken in another letter case is refused, and the lookup stays as it was.
    EXPECT_THROW(unnamed->setName(QStringLiteral("MEMO1")), EComponentError);
    EXPECT_TRUE(unnamed->name().isEmpty());
    EXPECT_EQ(owner.findComponent(QStringLiteral("memo1")), memo);

    // Renamed: found by the new name only; its old name is free.
    memo->setName(QStringLiteral("Title"));
    EXPECT_EQ(owner.findComponent(QStringLiteral("TITLE")), memo);
    EXPECT_EQ(owner.findComponent(QStringLiteral("Memo1")), nullptr);
    unnamed->setName(QStringLiteral("Memo1"));
    EXPECT_EQ(owner.findComponent(QStringLiteral("memo1")), unnamed);

    // Destroyed, or handed to another owner: no longer found here.
    delete umlaut;
    EXPECT_EQ(owner.findComponent(QStringLiteral("Ärger")), nullptr);
    Owner other;
    other.insertComponent(chinese);
    EXPECT_EQ(owner.findComponent(QStringLiteral("报表标题")), nullptr);
    EXPECT_EQ(other.findComponent(QStringLiteral("报表标题")), chinese);
    EXPECT_EQ(chinese->owner(), &other);
    EXPECT_EQ(owner.components().size(), 2);
}

TEST(ComponentNames, OfTwoOfOneNameTheOneOwnedFirstIsFound)
{
    // A named component handed over next to one of the same name: both stay, and the lookup
    // finds the earlier one until it goes.
    Owner owner, other;
    TComponent *first = named(&owner, QStringLiteral("Memo1"));
    TComponent *second = named(&other, QStringLiteral("MEMO1"));
    owner.insertComponent(second);
    EXPECT_EQ(owner.findComponent(QStringLiteral("memo1")), first);
    // Moved to the end and back: the order of owning decides, not of naming.
    owner.insertComponent(first);
    EXPECT_EQ(owner.findComponent(QStringLiteral("memo1")), second);
    delete second;
    EXPECT_EQ(owner.findComponent(QStringLiteral("memo1")), first);
}
