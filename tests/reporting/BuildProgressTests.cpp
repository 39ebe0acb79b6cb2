// The process-wide follower of builds: made when a build starts, told each page, gone the
// moment it ends.
#include "Fixtures.h"

#include "reporting/TfrxReport.h"

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;

namespace {

struct Log {
    int made = 0, alive = 0;
    QList<int> pages;
    TfrxReport *report = nullptr;
    int stopAt = 0; // the follower cancels after this page; 0: never
    bool buildingWhenMade = false;
};

class Follower : public BuildProgress {
public:
    explicit Follower(Log &log) : m_log(log) { ++m_log.alive; }
    ~Follower() override { --m_log.alive; }
    bool pageFinished(int pagesBuilt) override
    {
        m_log.pages.append(pagesBuilt);
        return m_log.stopAt == 0 || pagesBuilt < m_log.stopAt;
    }

private:
    Log &m_log;
};

// Installs a follower for the test's lifetime.
struct Following {
    Log log;
    fixtures::ScopedHook<BuildProgressHandler> hook{setBuildProgressHandler, [this](TfrxReport &r) {
                                                        ++log.made;
                                                        log.report = &r;
                                                        log.buildingWhenMade = r.building();
                                                        return std::make_unique<Follower>(log);
                                                    }};
};

QString rowsDefinition(const QString &memoText = QStringLiteral("[frxDBDataset1.&quot;项目类型&quot;]"))
{
    return definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">"
                                     "<TfrxMemoView Name=\"A\" Width=\"200\" Height=\"18\" Text=\"%1\"/>"
                                     "</TfrxMasterData>")
                          .arg(memoText));
}

} // namespace

TEST(BuildProgress, FollowsEachBuildFromStartToEnd)
{
    struct Case {
        const char *what;
        int ownStopAt;      // the report's own handler cancels after this page; 0: never
        int followerStopAt; // the follower cancels after this page; 0: never
        QList<int> followerPages;
        QList<int> ownPages;
    };
    // 200 rows of 30 units fill about 34 pages; a cancel after page 2 leaves 2.
    const Case cases[] = {
        {"the report's own handler cancels", 2, 0, {1}, {1, 2}},
        {"the follower cancels", 0, 2, {1, 2}, {1, 2}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(200);
        w.load(rowsDefinition());
        Following f;
        f.log.stopAt = c.followerStopAt;
        QList<int> own;
        w.report->setProgressHandler([&](TfrxReport &, int pages) {
            own.append(pages);
            // The follower is there throughout the build.
            EXPECT_EQ(f.log.alive, 1) << c.what;
            EXPECT_TRUE(w.report->building()) << c.what;
            return c.ownStopAt == 0 || pages < c.ownStopAt;
        });
        EXPECT_TRUE(w.report->prepareReport(true)) << c.what;
        EXPECT_EQ(f.log.made, 1) << c.what;
        EXPECT_EQ(f.log.report, w.report) << c.what;
        EXPECT_FALSE(f.log.buildingWhenMade) << c.what;
        EXPECT_EQ(f.log.alive, 0) << c.what;
        EXPECT_FALSE(w.report->building()) << c.what;
        EXPECT_EQ(own, c.ownPages) << c.what;
        // The own handler's cancel is not passed on to the follower as a finished page.
        EXPECT_EQ(f.log.pages, c.followerPages) << c.what;
        EXPECT_EQ(w.report->preparedReport().count(), 2) << c.what;

        // The next build has a follower of its own, and runs to the end.
        w.report->setProgressHandler({});
        f.log.stopAt = 0;
        f.log.pages.clear();
        EXPECT_TRUE(w.report->prepareReport(true)) << c.what;
        EXPECT_EQ(f.log.made, 2) << c.what;
        EXPECT_EQ(f.log.alive, 0) << c.what;
        EXPECT_GT(w.report->preparedReport().count(), 2) << c.what;
        EXPECT_EQ(f.log.pages.size(), w.report->preparedReport().count()) << c.what;
    }
}

TEST(BuildProgress, EndsBeforeTheErrorBox)
{
    fixtures::Window w;
    w.fill(3);
    w.load(rowsDefinition(QStringLiteral("[frxDBDataset1.&quot;NoSuchField&quot;]")));
    Following f;
    int aliveAtBox = -1;
    const fixtures::ScopedHook box(setErrorBoxHandler, errorBoxHandler,
                                   [&](const ReportErrorBox &) { aliveAtBox = f.log.alive; });
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(f.log.made, 1);
    EXPECT_EQ(aliveAtBox, 0);
    EXPECT_EQ(f.log.alive, 0);
}

TEST(BuildProgress, NoBuildNoFollower)
{
    // A dataset list entry without its dataset stops preparing before anything is built.
    fixtures::Window w;
    w.load(definition(QString(), {}, {QStringLiteral("frxDBDataset1"), QStringLiteral("Missing")}));
    Following f;
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(f.log.made, 0);
    EXPECT_FALSE(w.report->building());
}

TEST(BuildProgress, ReportsWithoutAFollowerBuildAsBefore)
{
    fixtures::Window w;
    w.fill(200);
    w.load(rowsDefinition());
    EXPECT_FALSE(w.report->progressHandler());
    EXPECT_TRUE(w.report->prepareReport(true));
    EXPECT_GT(w.report->preparedReport().count(), 2);
}
