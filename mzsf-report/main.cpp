// mzsf-report: what "统计" then "打印" do in the window program, in a folder and without a
// window: the same window definition, statement, alias, loading and preparing, with the
// prepared report written to a file or printed instead of previewed.
//
// With --connection the statistics come from any provider (a database server through ODBC, say),
// and --copy-table moves a table of the .mdb onto a server.
//
// Exit codes: 0 done; 1 the report error box would have shown lines (the output is written
// all the same), or --check listed something; 2 bad arguments; 3 the database cannot be opened or read; 4 the report or
// its output cannot be made, written or printed, or --timeout ran out; 130 and 143 stopped by
// SIGINT and SIGTERM.

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "data/Statistics.h"
#include "db/Ado.h"
#include "export/ExportFilter.h"
#include "forms/Unit1.h"
#include "jet/JetProvider.h"
#include "odbc/OdbcProvider.h"
#include "pagepaint/PageRanges.h"
#include "preview/PrinterChoice.h"
#include "preview/Printing.h"
#include "preview/ShowReport.h"
#include "reporting/NotApplied.h"
#include "reporting/DialogPage.h"
#include "reporting/ReportBindings.h"
#include "reporting/ReportObjects.h"
#include "ui/MessageBox.h"
#include "ui/TApplication.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/time.h>
#include <unistd.h>

using namespace mzsf;

namespace {

// The codes a finished run returns. Those for SIGINT and SIGTERM are not listed, as stoppedExit
// works them out from the signal number.
enum ExitCode { Done = 0, ReportErrors = 1, BadArguments = 2, NoDatabase = 3, NoOutput = 4 };

void err(const QString &s)
{
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

void out(const QString &s)
{
    // A failed write is not reported here; checkedStdout asks for it once, at the end of the run.
    writeStdout(s.toUtf8());
}

// What was printed must have reached its file, as any other output: on a full disk the run
// fails with the line.
int checkedStdout(int code)
{
    const int errnum = finishStdout();
    if (!errnum)
        return code;
    err(cannotWriteText(QStringLiteral("-"), errnum) + u'\n');
    // Only a run that otherwise produced its output turns into 4. A run that failed already, with
    // 2 or 3 for example, keeps the code that names the first cause.
    return code == Done || code == ReportErrors ? int(NoOutput) : code;
}

// While a report is made, SIGINT, SIGTERM and --timeout's alarm only set this; the progress callbacks of loading,
// building and writing poll it and cancel the run as the preview's 取消 does, so what was
// being written is removed. A second signal of the same kind ends the program at once.
std::atomic<int> g_stop{0};
// A signal handler may touch an atomic only when it is lock-free; a lock held by the interrupted
// code would hang the handler.
static_assert(std::atomic<int>::is_always_lock_free);
// Set by parseArguments, armed by startTimeout and quoted by stoppedExit; 0 means no limit.
double g_timeoutSeconds = 0;

extern "C" void onStopSignal(int signo)
{
    // The alarm is left out, so a timeout never ends the program from inside the handler.
    if (signo != SIGALRM && g_stop.load(std::memory_order_relaxed) == signo) {
        // With the default action back, the raised signal stays blocked until this handler returns
        // and then ends the process, so the shell sees a death by that signal.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        return;
    }
    // A different signal replaces the stored one: SIGINT followed by SIGTERM is reported as
    // SIGTERM.
    g_stop.store(signo, std::memory_order_relaxed);
}

bool stopped()
{
    return g_stop.load(std::memory_order_relaxed) != 0;
}

void installStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int signo : {SIGINT, SIGTERM}) {
        // A shell starts background jobs with SIGINT ignored; they keep it so.
        struct sigaction old {};
        // The call with a null new action only reads the present one, so an ignored signal is
        // found without being changed.
        if (sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signo, &sa, nullptr);
    }
    // Installed in every case, since the default action of SIGALRM would kill the run instead of
    // stopping it in order.
    sigaction(SIGALRM, &sa, nullptr);
    // The statement stops too.
    class StopFollower : public db::StatementProgress {
    public:
        // Returning false cancels, as it does in the build and load callbacks below, so a long
        // query also notices a stop.
        bool rowsRead(long long) override { return !stopped(); }
    };
    db::setStatementProgressHandler([] { return std::make_unique<StopFollower>(); });
}

void startTimeout()
{
    if (g_timeoutSeconds <= 0)
        return;
    itimerval t{};
    // Whole seconds and the rest in microseconds: 2.5 becomes 2 and 500000. The interval stays
    // zero, so the alarm goes off once.
    t.it_value.tv_sec = time_t(g_timeoutSeconds);
    t.it_value.tv_usec = suseconds_t((g_timeoutSeconds - double(t.it_value.tv_sec)) * 1e6);
    // An all-zero value would switch the timer off, so a limit below one microsecond is raised to
    // one.
    if (t.it_value.tv_sec == 0 && t.it_value.tv_usec == 0)
        t.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &t, nullptr);
}

// After a stop: the line, and the exit code.
int stoppedExit()
{
    // Call this only once stopped() is true; the number stored by the handler picks both the line
    // and the code.
    const int signo = g_stop.load();
    if (signo == SIGALRM) {
        err(QStringLiteral("mzsf-report: 超过了 --timeout 的 %1 秒, 已停止, 没有写出文件\n").arg(g_timeoutSeconds));
        return NoOutput;
    }
    err(QStringLiteral("mzsf-report: 收到 %1, 已停止, 没有写出文件\n")
            .arg(signo == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
    // The shell's convention for a death by signal: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143.
    return 128 + signo;
}

// The whole help text, printed as it stands. The parser's options carry empty descriptions, so a
// change to an option in parseArguments has to be made here by hand as well.
const char16_t *const kHelp = uR"(用法 / Usage:
  mzsf-report [-C 目录] [--db 文件 | --connection 连接串] [--report 文件] [--parent 文件]
              [--dataset 名称=SQL ...] [--variable 名称=值 ...]
              (--pdf 文件 | --xlsx 文件 | --csv 文件 | --png 模式 | --fp3 文件 | --print [打印机])
              [--pages 1,3-5] [--copies N] [--dpi N] [--timeout 秒] [--quiet]
  mzsf-report --statistics [--db 文件 | --connection 连接串]
  mzsf-report --check [--db 文件 | --connection 连接串] [--report 文件]
              [--dataset 名称=SQL ...] [--variable 名称=值 ...]
  mzsf-report --copy-table 表 --to 连接串 [--db 文件]
  mzsf-report --help | --version

做窗口程序的“统计”和“打印”所做的事, 不开窗口, 不需要显示器: 读取 mzsf.mdb 的统计,
按 123.fr3 生成报表, 写成文件或送到打印机。
Does what "统计" then "打印" do in the window program, without a window or a display:
totals from mzsf.mdb, the report laid out by 123.fr3, written to a file or printed.

  -C 目录 / DIR        先进入这个目录 / work in DIR (default: the current folder)
  --db 文件 / FILE     数据库 / the database (default: mzsf.mdb)
  --connection 连接串  用这个连接串代替窗口定义的连接, 例如 / instead of the window's
                       connection, any provider, e.g. "Provider=MSDASQL;DSN=clinic" or
                       "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=…;Database=…;
                       Uid=…;Pwd=…" (口令不会显示 / the password is never shown)
  --report 文件 / FILE 报表定义 / the report definition (default: 123.fr3; a missing
                       123.fr3 gives an empty report and says so)
  --parent 文件 / FILE 报表定义继承自另一个报表而没有写明是哪个时, 用这个文件 / the
                       definition a report made from another one is read over, where
                       the report does not name it
  --dataset 名称=SQL   报表里的数据集“名称”取这条语句在同一个数据库上的行, 可以给多个;
                       不给 frxDBDataset1 时它仍是统计结果 / the report's dataset NAME (in
                       its dataset list, a band's DataSetName, [NAME."FIELD"]) gets the
                       rows of SQL over the same database; repeatable; frxDBDataset1 stays
                       the totals unless given. 报表没用到的名称: 退出码 2; 语句出错: 报一行,
                       报表照样生成, 退出码 3 / a name the report does not use: exit 2; a
                       statement that fails: a line, the report without its rows, exit 3
  --variable 名称=值   把报表变量设为这段文字 (报表没有声明的就新加一个), 也是对话框控件
                       的值; 可以给多个 / sets the report variable NAME to the text VALUE
                       (a new one when undeclared), also a dialog control's value
  --pdf 文件           PDF 文件 / a PDF file
  --xlsx 文件          Excel 工作簿 / an Excel workbook
  --csv 文件           CSV 文件 (UTF-8) / a CSV file
                       文件名 - 写到标准输出 (--pdf, --xlsx, --csv, --fp3) / a file
                       name - writes to standard output
  --png 模式 / PATTERN 每页一个 PNG 图像: name.png 写成 name-1.png, name-2.png ...;
                       模式里的 %d 换成页码 / one PNG per page; %d takes the page number
  --fp3 文件           预览窗口能打开的报表文件 / a prepared report the preview opens
  --print [打印机]     打印: 报表指定的打印机, 否则系统默认的 / print on the report's
                       printer, else the system's default, or on the queue named
  --pages 1,3-5        只输出这些页 / only these pages
  --copies N           打印份数 / copies to print
  --dpi N              PNG 的分辨率 (96-600, 默认 150) / PNG resolution
  --timeout 秒 / SECONDS
                       生成和输出报表最多用这么多秒, 超过就停止, 退出码 4 / stop
                       building and writing the report after so many seconds, exit 4
  --quiet              不显示进度 / no progress line
  --statistics         只打印统计结果, 按制表符分列 / print the totals, tab-separated
  --check              读入并生成报表, 列出报表里有、本程序读了却不照做的东西 (跳过的类别、
                       没有效果的设置、不会发生的事件), 每样一行; 没有就退出码 0, 有就 1 /
                       loads and prepares the report and lists, one a line, what it holds
                       that this program reads but does not apply (a class it skips, a
                       setting without effect, an event never raised); exit 0 when none
  --copy-table 表 --to 连接串
                       把数据库里的表复制到服务器上的新表, 类型不变; 已有的表不动 /
                       copy a table of the database into a new table on a server
                       (ODBC), with exact types; an existing table is never touched

退出码 / Exit codes:
  0 完成 / done
  1 报表有错误 (错误写到标准错误, 文件照样写出), 或 --check 列出了东西 / the report had
    errors (listed on standard error; the output is written all the same), or --check
    listed something
  2 参数错误 / bad arguments
  3 数据库打不开或读不了 (不写文件), 或 --dataset 的语句出错 (文件照样写出) / the database
    cannot be opened or read (nothing is written), or a --dataset statement failed (the
    output is written all the same)
  4 报表或输出做不出、写不了或打印不了, 或超过了 --timeout / the report or its
    output cannot be made, written or printed, or --timeout ran out
  130, 143 被 SIGINT 或 SIGTERM 停止 / stopped by SIGINT or SIGTERM

文件总是完整的: 先写到同一文件夹里的临时文件, 写完后才替换目标; 出错、停止或超时时
不留下任何文件, 原有的文件不变。
An output is always whole: it is written to a temporary file in the same folder and only
then put in place; after a failure, a stop or a timeout nothing is left behind and an
existing file is unchanged.
)";

// What the arguments ask for, filled by parseArguments and only read afterwards. The defaults are
// the values used when an option is not given.
struct Options {
    // An empty dir stays in the current folder. An empty db leaves the connection to the window
    // definition, or to mzsf.mdb when a table is copied.
    QString dir, db, report = QStringLiteral("123.fr3");
    QString connection;        // replaces the window definition's connection string
    QString copyTable, copyTo; // --copy-table TABLE --to CONNECTION
    // Tells a named report from the default one: a missing named file ends the run with 2, a
    // missing default gives an empty report.
    bool reportGiven = false;
    QString parent; // --parent
    bool statistics = false;
    bool check = false;                    // --check: what the definition holds that is not applied
    QList<reporting::NamedText> datasets;  // --dataset NAME=SQL
    QList<reporting::NamedText> variables; // --variable NAME=VALUE
    // Points at an entry of the export module's list and is not deleted here; null unless an
    // export format was chosen.
    const exporting::ExportFilter *filter = nullptr;
    QString outputFile; // export or .fp3
    bool fp3 = false;
    bool print = false;
    // Empty leaves the choice to the report's settings and the system's default printer.
    QString queue;
    // Kept as text. The real page count is known only after the report is prepared, and the text
    // is then parsed again against it.
    QString pages;
    int copies = 0; // 0: the report's
    int dpi = 150;
    bool quiet = false;
};

// Parses the arguments; returns -1 to go on, else the exit code.
int parseArguments(const QStringList &arguments, Options &o)
{
    QCommandLineParser p;
    // A single dash followed by a word is one option, so -db means --db and not -d with -b.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOption({{QStringLiteral("C")}, QString(), QStringLiteral("dir")});
    p.addOption({QStringLiteral("db"), QString(), QStringLiteral("file")});
    p.addOption({QStringLiteral("report"), QString(), QStringLiteral("file")});
    p.addOption({QStringLiteral("parent"), QString(), QStringLiteral("file")});
    QStringList outputs;
    // The export options come from the list of filters, so a filter added there gets its option
    // here without a change to this function.
    for (const exporting::ExportFilter *f : exporting::exportFilters()) {
        p.addOption({f->name(), QString(), QStringLiteral("file")});
        outputs << f->name();
    }
    p.addOption({QStringLiteral("fp3"), QString(), QStringLiteral("file")});
    // Declared without a value, because the printer's name may be left out and the parser has no
    // optional values.
    p.addOption({QStringLiteral("print"), QString()});
    p.addOption({QStringLiteral("pages"), QString(), QStringLiteral("list")});
    p.addOption({QStringLiteral("copies"), QString(), QStringLiteral("n")});
    p.addOption({QStringLiteral("dpi"), QString(), QStringLiteral("n")});
    p.addOption({QStringLiteral("quiet"), QString()});
    p.addOption({QStringLiteral("timeout"), QString(), QStringLiteral("seconds")});
    p.addOption({QStringLiteral("statistics"), QString()});
    p.addOption({QStringLiteral("check"), QString()});
    p.addOption({QStringLiteral("dataset"), QString(), QStringLiteral("name=sql")});
    p.addOption({QStringLiteral("variable"), QString(), QStringLiteral("name=value")});
    p.addOption({QStringLiteral("connection"), QString(), QStringLiteral("string")});
    p.addOption({QStringLiteral("copy-table"), QString(), QStringLiteral("table")});
    p.addOption({QStringLiteral("to"), QString(), QStringLiteral("string")});
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    p.addOption({QStringLiteral("version"), QString()});

    // "--print=QUEUE" and "--print QUEUE": the queue is the one free argument.
    QStringList args;
    for (const QString &a : arguments) {
        if (a.startsWith(QLatin1String("--print="))) {
            // Skips the eight characters of "--print=": "--print=Office" becomes "--print" and
            // "Office".
            args << QStringLiteral("--print") << a.mid(8);
        } else {
            args << a;
        }
    }
    // Prints the reason with a pointer to the help and gives the exit code, so that a refusal is a
    // single return.
    auto bad = [](const QString &why) {
        err(QStringLiteral("mzsf-report: %1\n请用 --help 查看用法 / see --help\n").arg(why));
        return int(BadArguments);
    };
    // parse() reports a mistake by returning false, where process() would end the program with its
    // own text and code.
    if (!p.parse(args))
        return bad(p.errorText());
    // Answered before the options are checked against each other, so help is there even beside a
    // conflicting pair. Unknown options have been refused by now.
    if (p.isSet(QStringLiteral("help"))) {
        out(QString::fromUtf16(kHelp));
        return Done;
    }
    if (p.isSet(QStringLiteral("version"))) {
        out(QStringLiteral("mzsf-report 1.0\n"));
        return Done;
    }
    o.dir = p.value(QStringLiteral("C"));
    o.db = p.value(QStringLiteral("db"));
    if (p.isSet(QStringLiteral("report"))) {
        o.report = p.value(QStringLiteral("report"));
        o.reportGiven = true;
    }
    o.parent = p.value(QStringLiteral("parent"));
    if (p.isSet(QStringLiteral("parent")) && !QFileInfo(o.parent).isFile())
        return bad(QStringLiteral("父报表文件不存在: %1").arg(QDir::toNativeSeparators(o.parent)));
    o.statistics = p.isSet(QStringLiteral("statistics"));
    o.connection = p.value(QStringLiteral("connection"));
    o.copyTable = p.value(QStringLiteral("copy-table"));
    o.copyTo = p.value(QStringLiteral("to"));
    if (p.isSet(QStringLiteral("connection")) && o.connection.trimmed().isEmpty())
        return bad(QStringLiteral("--connection 的连接串是空的"));
    // Both would decide where the data comes from, and neither would have a clear claim to win.
    if (p.isSet(QStringLiteral("connection")) && p.isSet(QStringLiteral("db")))
        return bad(QStringLiteral("--db 和 --connection 只能给一个"));
    // Unequal means that just one of the two was given.
    if (p.isSet(QStringLiteral("copy-table")) != p.isSet(QStringLiteral("to")))
        return bad(QStringLiteral("--copy-table 和 --to 要一起给"));
    if (p.isSet(QStringLiteral("copy-table"))) {
        // A table name of the desktop engine: no closing bracket, which would end its quoting.
        if (o.copyTable.trimmed().isEmpty() || o.copyTable.contains(u']') || o.copyTable.size() > 64)
            return bad(QStringLiteral("表名不对: %1").arg(o.copyTable));
        // The copy is written through ODBC, so a target naming another provider is turned down
        // before the source is opened.
        const auto target = db::ConnectionString::parse(o.copyTo);
        if (target.value(QStringLiteral("Provider")).trimmed().compare(u"MSDASQL", Qt::CaseInsensitive) != 0)
            return bad(QStringLiteral("--to 要一个 Provider=MSDASQL 的连接串"));
        // These ask for other work than a copy. They are refused by name, so the user isn't left
        // thinking that they took effect.
        QStringList others = outputs;
        others << QStringLiteral("fp3") << QStringLiteral("print") << QStringLiteral("statistics")
               << QStringLiteral("check") << QStringLiteral("report") << QStringLiteral("parent")
               << QStringLiteral("pages") << QStringLiteral("connection") << QStringLiteral("dataset")
               << QStringLiteral("variable");
        for (const QString &other : std::as_const(others))
            if (p.isSet(other))
                return bad(QStringLiteral("--copy-table 不和 --%1 一起用").arg(other));
        if (!p.positionalArguments().isEmpty())
            return bad(QStringLiteral("多余的参数: %1").arg(p.positionalArguments().join(QLatin1Char(' '))));
        // The copy needs no output option, so it leaves before the rule of exactly one output is
        // applied.
        return -1;
    }
    o.print = p.isSet(QStringLiteral("print"));
    o.quiet = p.isSet(QStringLiteral("quiet"));
    o.pages = p.value(QStringLiteral("pages"));

    // Counts the requested outputs, and exactly one must remain. With two, filter and outputFile
    // may hold a mixture, but the run is refused before they are used.
    int chosen = 0;
    for (const QString &name : outputs)
        if (p.isSet(name)) {
            o.filter = exporting::exportFilter(name);
            o.outputFile = p.value(name);
            ++chosen;
        }
    if (p.isSet(QStringLiteral("fp3"))) {
        o.fp3 = true;
        o.outputFile = p.value(QStringLiteral("fp3"));
        ++chosen;
    }
    // A bool adds 0 or 1.
    chosen += o.print;
    chosen += o.statistics;
    o.check = p.isSet(QStringLiteral("check"));
    chosen += o.check;
    if (chosen == 0) {
        QStringList names;
        for (const QString &name : std::as_const(outputs))
            names << QStringLiteral("--") + name;
        names << QStringLiteral("--fp3") << QStringLiteral("--print") << QStringLiteral("--statistics");
        return bad(QStringLiteral("要给一个输出: %1 或 --check").arg(names.join(QStringLiteral(", "))));
    }
    if (chosen != 1)
        return bad(QStringLiteral("只能给一个输出"));

    const QStringList free = p.positionalArguments();
    // A free argument has a meaning only as the printer's name. A second one, or one without
    // --print, is an error.
    if (o.print && free.size() == 1)
        o.queue = free.first();
    else if (!free.isEmpty())
        return bad(QStringLiteral("多余的参数: %1").arg(free.join(QLatin1Char(' '))));
    if (o.outputFile.isEmpty() && (o.filter || o.fp3))
        return bad(QStringLiteral("文件名是空的"));

    // An absent option passes and keeps its default; a value that is no number or is out of range
    // fails and leaves the target as it was. For copies the default 0 lies outside 1 to 999, so it
    // can stand for "not given".
    auto number = [&](const QString &name, int lo, int hi, int &into) {
        if (!p.isSet(name))
            return true;
        bool ok = false;
        const int v = p.value(name).toInt(&ok);
        if (!ok || v < lo || v > hi)
            return false;
        into = v;
        return true;
    };
    if (!number(QStringLiteral("copies"), 1, 999, o.copies))
        return bad(QStringLiteral("--copies 要 1 到 999"));
    if (!number(QStringLiteral("dpi"), exporting::kMinDpi, exporting::kMaxDpi, o.dpi))
        return bad(QStringLiteral("--dpi 要 %1 到 %2").arg(exporting::kMinDpi).arg(exporting::kMaxDpi));
    if (p.isSet(QStringLiteral("copies")) && !o.print)
        return bad(QStringLiteral("--copies 只用于 --print"));
    // Asks the filter whether it has a resolution instead of testing for its name.
    if (p.isSet(QStringLiteral("dpi")) && !(o.filter && o.filter->hasResolution()))
        return bad(QStringLiteral("--dpi 只用于 --png"));
    if (p.isSet(QStringLiteral("pages")) && (o.fp3 || o.statistics || o.check))
        return bad(QStringLiteral("--pages 不用于 --fp3, --statistics 和 --check"));
    if (p.isSet(QStringLiteral("pages"))) {
        QList<int> check;
        // The page count is not known yet, so a huge one stands in and this tests the notation.
        // The pages it yields are thrown away.
        if (o.pages.trimmed().isEmpty() || !preview::parsePageRanges(o.pages, 1 << 30, check))
            return bad(QStringLiteral("页码范围不对: %1").arg(o.pages));
    }
    if (o.statistics && p.isSet(QStringLiteral("report")))
        return bad(QStringLiteral("--report 不用于 --statistics"));
    // A run may produce several images, which one stream could not keep apart.
    if (o.filter && o.filter->hasResolution() && o.outputFile == QLatin1String("-"))
        return bad(QStringLiteral("--png 每页写一个文件, 不能写到标准输出"));
    if (p.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        g_timeoutSeconds = p.value(QStringLiteral("timeout")).toDouble(&ok);
        // Written as a negated comparison so that NaN is refused too, since comparisons with it
        // are false. The upper limit, about 115 days, keeps the conversion to whole seconds in
        // range.
        if (!ok || !(g_timeoutSeconds > 0) || g_timeoutSeconds > 1e7)
            return bad(QStringLiteral("--timeout 要一个正的秒数"));
        if (o.statistics)
            return bad(QStringLiteral("--timeout 不用于 --statistics"));
    }
    // NAME=TEXT, each name once.
    auto named = [&](const char *option, QList<reporting::NamedText> &into) -> QString {
        const QString opt = QString::fromLatin1(option);
        // An empty result means success; otherwise the text is the reason, which the loop below
        // passes to bad().
        if (o.statistics && p.isSet(opt))
            return QStringLiteral("--%1 不用于 --statistics").arg(opt);
        for (const QString &v : p.values(opt)) {
            reporting::NamedText n;
            if (!reporting::splitNamedText(v, n))
                return QStringLiteral("--%1 要 名称=%2: %3")
                    .arg(opt, QLatin1String(option[0] == 'd' ? "SQL" : "值"), v);
            // Names are compared without regard to case, so "Total=1" and "total=2" count as the
            // same name given twice.
            for (const reporting::NamedText &have : std::as_const(into))
                if (have.name.compare(n.name, Qt::CaseInsensitive) == 0)
                    return QStringLiteral("--%1 %2 给了两次").arg(opt, n.name);
            into << n;
        }
        return {};
    };
    // Both options follow the same rule and differ only in the list that they fill.
    for (const auto &[option, into] : {std::pair{"dataset", &o.datasets}, std::pair{"variable", &o.variables}})
        if (const QString why = named(option, *into); !why.isEmpty())
            return bad(why);
    // Below zero, so it can't be mistaken for an exit code; main goes on only with such a value.
    return -1;
}

// The connection string with another data source, quoted when it holds a separator.
QString withDataSource(const QString &connection, const QString &file)
{
    QString value = QDir::toNativeSeparators(file);
    // A semicolon would end the value early, and spaces at either end could be lost, so such a
    // path is put in quotes.
    if (value.contains(QLatin1Char(';')) || value.trimmed() != value)
        value = QLatin1Char('"') + value + QLatin1Char('"');
    // The key has to stand at the start or after a semicolon. In "Provider=P;Data
    // Source=a.mdb;Mode=1" the file b.mdb replaces only a.mdb, and what stands before and after is
    // kept.
    static const QRegularExpression re(QStringLiteral("(?i)(^|;)\\s*Data Source\\s*=[^;]*"));
    QString cs = connection;
    if (cs.contains(re))
        return cs.replace(re, QStringLiteral("\\1Data Source=") +
                                  QString(value).replace(QLatin1Char('\\'), QLatin1String("\\\\")));
    // A string without a data source gets one at its end.
    return cs + QStringLiteral(";Data Source=") + value;
}

// A progress line on standard error while it is a terminal: rewritten in place, cleared
// at the end.
class ProgressLine {
public:
    // When standard error goes to a file or a pipe nothing is shown, so logs stay free of control
    // sequences.
    explicit ProgressLine(bool on) : m_on(on && isatty(fileno(stderr))) {}
    // Leaving the scope by a return or an exception wipes the line as well.
    ~ProgressLine() { clear(); }
    void show(const QString &text)
    {
        if (!m_on)
            return;
        // Goes back to the first column and erases to the end of the line, so a shorter text
        // leaves nothing of a longer one.
        err(QStringLiteral("\r\x1b[K") + text);
        m_shown = true;
    }
    void clear()
    {
        // Writes only when something is on display, so repeated calls are harmless. Call it before
        // printing an ordinary line, which would otherwise continue the progress text.
        if (m_shown)
            err(QStringLiteral("\r\x1b[K"));
        m_shown = false;
    }

private:
    bool m_on;
    bool m_shown = false;
};

// Ties building to the terminal: it shows the page count and, by its return values, carries a stop
// back to the builder.
class TerminalBuildProgress : public reporting::BuildProgress {
public:
    explicit TerminalBuildProgress(ProgressLine &line) : m_line(line) {}
    bool pageFinished(int pagesBuilt) override
    {
        m_line.show(QStringLiteral("已生成 %1 页").arg(pagesBuilt));
        return !stopped();
    }
    // Shows nothing, but lets a stop take effect without waiting for the next finished page.
    bool working(int) override { return !stopped(); }

private:
    ProgressLine &m_line;
};

class TerminalLoadProgress : public reporting::LoadProgress {
public:
    explicit TerminalLoadProgress(ProgressLine &line) : m_line(line) {}
    bool bytesRead(qint64 done, qint64 total) override
    {
        // An unknown or empty total counts as 0 percent instead of dividing by zero; 512 of 2048
        // bytes is 25.
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        // The line is redrawn only when the whole percentage changes, not at every block read.
        if (percent != m_shown) {
            m_shown = percent;
            m_line.show(QStringLiteral("已读取 %1%").arg(percent));
        }
        return !stopped();
    }

private:
    ProgressLine &m_line;
    // Not a possible percentage, so the first report is shown even when it is 0.
    int m_shown = -1;
};

// The totals "统计" shows, read straight from the provider's rows as they come: a command without
// a window has no grid to fill and no need to hold them. The cells are the grid's texts.
int printStatistics(TADOQuery &query)
{
    // Tabs and line breaks inside a text become spaces; otherwise they would split a cell or a row
    // of the output.
    auto cell = [](QString s) { return s.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' '); };
    query.close();
    query.sql()->clear();
    query.sql()->add(data::statisticsStatement());
    try {
        const std::unique_ptr<db::Rowset> rows = query.executeRowset();
        // The fields hold no rows here. They turn raw values into the texts a grid would show, one
        // field for each column and in the same order.
        std::vector<std::unique_ptr<TField>> fields;
        QStringList titles;
        for (const db::ColumnDesc &c : rows->columns()) {
            // The present size is the new field's index: 0 for the first column, 1 for the second.
            fields.emplace_back(createField(&query, c, int(fields.size())));
            titles << cell(fields.back()->fieldName());
        }
        out(titles.join(u'\t') + u'\n');
        db::oleCall([&] {
            std::vector<Variant> row;
            QStringList cells;
            while (rows->fetch(row)) {
                cells.clear();
                // A row shorter than the column list is filled up with empty values, so every line
                // has as many cells as the title line.
                for (size_t i = 0; i < fields.size(); ++i)
                    cells << cell(fields[i]->displayTextOf(i < row.size() ? row[i] : Variant()));
                out(cells.join(u'\t') + u'\n');
            }
        });
    } catch (const std::exception &e) {
        // Rows printed before the failure stay on standard output; the exit code tells that they
        // are not complete.
        err(exceptionMessage(e) + u'\n');
        return NoDatabase;
    }
    return Done;
}

// Prints the prepared pages, with the command line taking precedence over the report's own print
// settings. Errors thrown by the print job are caught in run.
int printReport(reporting::TfrxReport &report, const Options &o)
{
    const reporting::PreparedReport &pages = report.preparedReport();
    const QStringList printers = preview::installedPrinters();
    if (printers.isEmpty()) {
        err(QStringLiteral("在你的系统没有安装打印机\n"));
        return NoOutput;
    }
    const preview::PrintSettings settings = preview::previewSettingsFor(report).print;
    preview::PrintJob job;
    if (!o.queue.isEmpty()) {
        // A printer named by the user must exist exactly as written. There is no fallback to
        // another one, which would send pages to the wrong place.
        if (!printers.contains(o.queue)) {
            err(QStringLiteral("没有这台打印机: %1\n已安装的打印机: %2\n")
                    .arg(o.queue, printers.join(QStringLiteral(", "))));
            return NoOutput;
        }
        job.printer = o.queue;
    } else {
        job.printer = preview::choosePrinter(settings.printer, printers, preview::selectedPrinter(),
                                             QPrinterInfo::defaultPrinterName());
    }
    job.title = report.reportOptions()->name();
    // The option wins, then the report's number, and a report that asks for none still gets one
    // copy.
    job.copies = o.copies > 0 ? o.copies : std::max(1, settings.copies);
    job.collate = settings.collate;
    // --pages replaces the report's own range; the two are not combined.
    const QString range = o.pages.isEmpty() ? settings.pageNumbers.trimmed() : o.pages;
    if (!range.isEmpty())
        preview::parsePageRanges(range, pages.count(), job.pages);
    if (settings.pageSet != preview::PrintSettings::AllPages) {
        // An empty list stands for all pages, so it has to be written out before odd or even pages
        // can be picked from it.
        QList<int> all = job.pages;
        if (all.isEmpty())
            for (int p = 0; p < pages.count(); ++p)
                all.append(p);
        job.pages.clear();
        for (int p : all)
            if ((p % 2 == 0) == (settings.pageSet == preview::PrintSettings::OddPages))
                job.pages.append(p);
    }
    // A range that matches no page must stop here, because the empty list it leaves would be taken
    // as all pages.
    if (pages.isEmpty() || (!range.isEmpty() && job.pages.isEmpty())) {
        err(QStringLiteral("没有要打印的页\n"));
        return NoOutput;
    }
    preview::printJob(pages, job);
    return Done;
}

// --copy-table: the table as the desktop engine reads it, into a new table on the server.
int copyTable(const Options &o)
{
    // Made absolute against the current folder, which -C has already changed by now.
    const QString file = QDir::current().absoluteFilePath(o.db.isEmpty() ? QStringLiteral("mzsf.mdb") : o.db);
    // Declared before the rows and therefore destroyed after them, so the connection outlives what
    // is read through it.
    std::unique_ptr<db::ProviderConnection> source;
    std::unique_ptr<db::Rowset> rows;
    try {
        source = db::createProvider(QStringLiteral("Microsoft.Jet.OLEDB.4.0"))
                     ->open(db::ConnectionString::parse(QStringLiteral("Data Source=\"%1\"").arg(file)),
                            db::cmShareDenyNoneMode, {}, {});
        // The name stands in brackets, and parseArguments has refused a closing bracket in it, so
        // it can't end the quoting early.
        rows = source->execute(QStringLiteral("select * from [%1]").arg(o.copyTable));
    } catch (const std::exception &e) {
        err(exceptionMessage(e) + u'\n');
        // Failing to open the database or the table gives 3. Once the copy has begun, a failure
        // gives 4, whichever side it comes from.
        return NoDatabase;
    }
    ProgressLine line(!o.quiet);
    try {
        odbc::OdbcSession target(db::ConnectionString::parse(o.copyTo));
        const std::int64_t copied = odbc::copyTable(
            *rows, target, o.copyTable, [&line](std::int64_t n) { line.show(QStringLiteral("已复制 %1 行").arg(n)); });
        // Wiped first, so that the closing message starts on an empty line.
        line.clear();
        if (!o.quiet)
            err(QStringLiteral("已复制 %1 行到 %2\n").arg(copied).arg(o.copyTable));
    } catch (const std::exception &e) {
        line.clear();
        err(exceptionMessage(e) + u'\n');
        return NoOutput;
    }
    return Done;
}

// Runs one request from start to end. Message handlers come first, then the form with its
// connection; after that come the totals, loading, preparing and output. Each stage checks for a
// stop before the next begins.
int run(TApplication &app, const Options &o)
{
    if (!o.copyTable.isEmpty())
        return copyTable(o);
    // Failures the window program would show in its boxes are lines on standard error.
    QStringList held;
    // Messages that appear while the form is created are held back, since they may concern a
    // default database that --db or --connection is about to replace.
    bool holding = true;
    setMessageBoxHandler([&](const MessageBoxRequest &box) {
        if (holding)
            held << box.text;
        else
            err(box.text.trimmed() + u'\n');
        // Nobody is there to answer, so each box gets its default button, or OK when it has none.
        return box.defaultButton != QMessageBox::NoButton ? box.defaultButton : QMessageBox::Ok;
    });
    bool reportErrors = false;
    reporting::setErrorBoxHandler([&](const reporting::ReportErrorBox &box) {
        // The first line is the box's heading; the collected lines follow, one a line.
        QStringList lines = box.text.split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        for (const QString &l : lines)
            err(l + u'\n');
        // Does not end the run: the output is still made, and the exit code becomes 1 at the end.
        reportErrors = true;
    });
    ProgressLine line(!o.quiet);
    reporting::setBuildProgressHandler(
        [&line](reporting::TfrxReport &) { return std::make_unique<TerminalBuildProgress>(line); });
    reporting::setLoadProgressHandler(
        [&line](reporting::TfrxReport &) { return std::make_unique<TerminalLoadProgress>(line); });
    // No window: dialog pages are not shown; their controls keep their values, or --variable's.
    reporting::setDialogHandler({});

    try {
        // Fills the global Form1, which everything below works with.
        app.createForm(Form1);
    } catch (const std::exception &e) {
        for (const QString &h : held)
            err(h.trimmed() + u'\n');
        err(exceptionMessage(e) + u'\n');
        return NoDatabase;
    }
    holding = false;
    // The database: the window definition's, or the one named, opened the same way, or
    // another connection altogether.
    if (!o.db.isEmpty() || !o.connection.isEmpty()) {
        // The held messages belong to the connection being replaced, so they are dropped unseen.
        held.clear();
        Form1->ADOConnection1->close();
        Form1->ADOConnection1->setConnectionString(
            o.connection.isEmpty() ? withDataSource(Form1->ADOConnection1->connectionString(), o.db) : o.connection);
        try {
            Form1->ADOConnection1->open();
        } catch (const std::exception &e) {
            err(exceptionMessage(e) + u'\n');
            return NoDatabase;
        }
    } else {
        for (const QString &h : held)
            err(h.trimmed() + u'\n');
        // Creating the form can leave the connection closed without throwing, so its state is
        // asked for.
        if (!Form1->ADOConnection1->connected())
            return NoDatabase;
    }
    // Leaves before the stop handlers are installed, so SIGINT keeps its usual effect on
    // --statistics.
    if (o.statistics)
        return printStatistics(*Form1->ADOQuery1);
    installStopSignals();

    reporting::TfrxReport &report = *Form1->frxReport1;
    // Rows for datasets the report names, from the user's statements over the same database;
    // frxDBDataset1 keeps the totals unless it is one of them.
    reporting::StatementDataSets bound(Form1, Form1->ADOConnection1);
    for (const reporting::NamedText &d : o.datasets)
        bound.add(d.name, d.text);
    bound.bindTo(report);
    // The name under which a report refers to the totals; needed below to see whether the report
    // uses them.
    const QString totalsAlias = Form1->frxDBDataset1 ? Form1->frxDBDataset1->userName() : QString();
    // "统计"; false when the totals cannot be had, said in a line unless the run was stopped.
    auto totals = [] {
        try {
            Form1->Button1Click(nullptr);
            return true;
        } catch (const std::exception &e) {
            // A stopped statement also arrives as an exception. stoppedExit prints the line for
            // that case, so nothing is said here.
            if (!stopped())
                err(exceptionMessage(e) + u'\n');
            return false;
        }
    };
    // A report of another program's, with its own datasets, may not need the totals at all,
    // nor the table they come from.
    if (o.datasets.isEmpty() && !totals())
        return stopped() ? stoppedExit() : NoDatabase;
    if (stopped())
        return stoppedExit();
    // Started after the totals, whose time is therefore not counted. With --dataset they may be
    // fetched further down, and then it is.
    startTimeout();

    bool statementFailed = false;
    try {
        // Only a file named by the user must exist. The default report may be missing, which the
        // note after loading reports.
        if (o.reportGiven && !QFileInfo(o.report).isFile()) {
            err(QStringLiteral("报表定义文件不存在: %1\n").arg(QDir::toNativeSeparators(o.report)));
            return BadArguments;
        }
        report.setParentReport(o.parent);
        if (!report.loadFromFile(o.report, false))
            err(QStringLiteral("没有 %1, 报表是空的\n").arg(QDir::toNativeSeparators(o.report)));
        line.clear();
        // Checked before bound.open(), so a misspelled name is reported without waiting for the
        // statements.
        for (const reporting::NamedText &d : o.datasets)
            if (!reporting::usesDataSetName(report, d.name)) {
                err(QStringLiteral("报表里没有用到数据集 %1\n").arg(d.name));
                return BadArguments;
            }
        // With --dataset the totals are fetched late, and only if the report uses their name and
        // no given dataset has taken it over.
        if (!o.datasets.isEmpty() && !bound.dataSet(totalsAlias) && reporting::usesDataSetName(report, totalsAlias) &&
            !totals())
            return stopped() ? stoppedExit() : NoDatabase;
        const QStringList failures = bound.open();
        if (stopped())
            return stoppedExit();
        for (const QString &failure : failures) {
            err(failure + u'\n');
            // The report is still made without these rows; the flag turns the final code into 3.
            statementFailed = true;
        }
        // As the application sets them between loading and preparing.
        for (const reporting::NamedText &v : o.variables)
            if (!reporting::setValueByName(report, v.name, v.text)) {
                err(QStringLiteral("--variable %1: 报表里的 %1 不是变量, 也不是对话框控件\n").arg(v.name));
                return BadArguments;
            }
        report.prepareReport(true);
    } catch (const std::exception &e) {
        line.clear();
        // A cancelled step can surface as an exception, so a stop is looked for before the message
        // is taken as a real failure.
        if (stopped())
            return stoppedExit();
        err(exceptionMessage(e) + u'\n');
        return NoOutput;
    }
    line.clear();
    // A cancelled step may also return normally, so the same question is asked again here; a
    // half-built report must not be written.
    if (stopped())
        return stoppedExit();
    if (o.check) {
        const QStringList lines = reporting::notAppliedLines(report);
        for (const QString &l : lines)
            out(l + u'\n');
        // A failed statement outranks the rest with 3. Otherwise the code is 0 only when nothing
        // was listed and the report had no errors.
        return statementFailed ? NoDatabase : lines.isEmpty() && !reportErrors ? Done : ReportErrors;
    }

    try {
        if (o.print) {
            const int code = printReport(report, o);
            if (code != Done)
                return code;
        } else if (o.fp3) {
            report.preparedReport().saveToFile(o.outputFile);
        } else {
            exporting::ExportOptions options;
            options.title = report.reportOptions()->name();
            options.dpi = o.dpi;
            if (!o.pages.isEmpty())
                preview::parsePageRanges(o.pages, report.preparedReport().count(), options.pages);
            // No match, such as 7-9 in a report of five pages, is an error, because an empty list
            // would stand for the whole report.
            if (!o.pages.isEmpty() && options.pages.isEmpty()) {
                err(QStringLiteral("报表没有这些页: %1 (共 %2 页)\n")
                        .arg(o.pages)
                        .arg(report.preparedReport().count()));
                return NoOutput;
            }
            options.progress = [&line](int done, int total) {
                line.show(QStringLiteral("已写 %1/%2 页").arg(done).arg(total));
                // False makes the filter give up, which is how a signal or the alarm reaches the
                // writing.
                return !stopped();
            };
            o.filter->write(report.preparedReport(), o.outputFile, options);
        }
    } catch (const std::exception &e) {
        line.clear();
        if (stopped())
            return stoppedExit();
        err(exceptionMessage(e) + u'\n');
        return NoOutput;
    }
    line.clear();
    // The output exists by now, so these codes only qualify it: 3 for a failed statement goes
    // before 1 for report errors.
    return statementFailed ? NoDatabase : reportErrors ? ReportErrors : Done;
}

} // namespace

// Sets up the process, reads the arguments and passes them to run. The platform variable and the
// message handler have to be set before the application object is made, because its construction
// already uses both.
int main(int argc, char *argv[])
{
    // No display, no window manager: the toolkit's own off-screen platform draws the pages.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries this program's lines; the toolkit's notes about its run-time
    // folder and the like would only bury them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        // Only critical and fatal messages get through; debug, info and warning texts are dropped.
        if (type == QtCriticalMsg || type == QtFatalMsg)
            err(text + u'\n');
    });
    TApplication application(argc, argv);
    Options options;
    // A file-size limit fails the write (and so the output, with its line) instead of killing.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that goes away, as head does in a pipe, ends the program quietly, even when the
    // parent process had this signal ignored.
    std::signal(SIGPIPE, SIG_DFL);
    const int parsed = parseArguments(QCoreApplication::arguments(), options);
    // Help, version and refused arguments end here. They too pass through checkedStdout, since the
    // help text may have gone to a full disk.
    if (parsed >= 0)
        return checkedStdout(parsed);
    // Relative file names used from here on are taken from this folder.
    if (!options.dir.isEmpty() && !QDir::setCurrent(options.dir)) {
        err(QStringLiteral("mzsf-report: 进不了目录 %1\n").arg(options.dir));
        return BadArguments;
    }
    // The providers and the form's classes are registered before run, which creates the form from
    // its definition and opens its connection.
    installComSupport(application);
    jet::registerJetProvider();
    odbc::registerOdbcProvider();
    registerForm1Classes();
    application.initialize();
    return checkedStdout(run(application, options));
}
