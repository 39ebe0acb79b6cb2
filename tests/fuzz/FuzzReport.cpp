// A report definition from outside: load it and prepare it over a small dataset under the
// alias the program uses. Every failure must end as an error line or an exception.
#include "FuzzApp.h"

#include "component/TComponent.h"
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"

#include <cstdint>

using namespace mzsf;
using namespace mzsf::reporting;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    fuzzApp();
    [[maybe_unused]] static const bool once = [] {
        registerClasses();
        setErrorBoxHandler([](const ReportErrorBox &) {});
        return true;
    }();

    TComponent form;
    form.setName(QStringLiteral("Form1"));
    auto *report = new TfrxReport(&form);
    report->setName(QStringLiteral("frxReport1"));
    auto *ds = new TfrxMemoryDataSet(&form);
    ds->setName(QStringLiteral("frxDBDataset1"));
    ds->setUserName(QStringLiteral("frxDBDataset1"));
    ds->setFields({QStringLiteral("项目类型"), QStringLiteral("Expr1001")});
    for (int i = 0; i < 30; ++i)
        ds->addRow({Variant(QStringLiteral("项目%1").arg(i)), Variant(Currency{std::int64_t(i) * 12345})});

    // A run that loops for ever is cut short: the fuzzer looks for crashes, not for hangs
    // a user can cancel.
    int pages = 0;
    report->setProgressHandler([&pages](TfrxReport &, int) { return ++pages < 50; });
    // Bands shown without end on one page end at a budget the fuzzer's memory limit allows.
    report->setPreparedMemoryBudget(std::int64_t(64) << 20);
    try {
        report->loadFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        report->engineOptions()->setSilentMode(true);
        report->prepareReport();
    } catch (const mzsf::Exception &) {
    }
    return 0;
}
