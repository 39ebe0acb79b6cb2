// A saved prepared report from outside: open it, paint every page as the preview and the
// printer do, save it and open the saved copy, which must read back as the same report.
#include "FuzzApp.h"

#include "core/Exceptions.h"
#include "pagepaint/PagePainter.h"
#include "pagepaint/PictureCache.h"
#include "reporting/PreparedReport.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace mzsf;
using namespace mzsf::preview;
using namespace mzsf::reporting;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    fuzzApp();
    PreparedReport report;
    try {
        report.fromXml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const mzsf::Exception &) {
        return 0;
    }
    // Small images keep the runs quick; the painter's transform carries any page to them.
    QImage image(160, 220, QImage::Format_ARGB32_Premultiplied);
    PictureCache pictures(8 << 20);
    PaintOptions options;
    options.pictures = &pictures;
    for (int i = 0; i < report.count(); ++i) {
        const PPage &page = report.page(i);
        image.fill(Qt::gray);
        QPainter painter(&image);
        const double s = std::min(160 / std::max(1.0, page.widthUnits()), 220 / std::max(1.0, page.heightUnits()));
        painter.scale(s, s);
        options.highlightObject = int(page.objects.size()) - 1;
        paintPage(report, page, painter, options);
    }
    const QByteArray saved = report.toXml();
    PreparedReport back;
    try {
        back.fromXml(saved);
    } catch (const mzsf::Exception &) {
        std::abort(); // what this program writes, it must read
    }
    if (!(back == report) || back.toXml() != saved)
        std::abort();
    return 0;
}
