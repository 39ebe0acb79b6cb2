// PNG: one picture per page, painted by the page painter at the chosen resolution, named
// after the page's number.

#include "core/Exceptions.h"
#include "export/Filters.h"
#include "preview/PagePainter.h"
#include "preview/PictureCache.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace mzsf::exporting {

using namespace mzsf::reporting;

namespace {

class PngFilter : public ExportFilter {
public:
    QString name() const override { return QStringLiteral("png"); }
    QString caption() const override { return QStringLiteral("PNG 图像"); }
    QString extension() const override { return QStringLiteral(".png"); }
    bool hasResolution() const override { return true; }
    // Pages are painted and written one by one, so only one page image is held in memory at a
    // time. The names of finished files collect in `written`; a failed write or a cancelled export
    // removes them again.
    void write(const PreparedReport &report, const QString &fileName, const ExportOptions &options) const override
    {
        if (options.dpi < kMinDpi || options.dpi > kMaxDpi)
            throw Exception(QStringLiteral("分辨率必须在 %1 和 %2 dpi 之间").arg(kMinDpi).arg(kMaxDpi));
        const QList<int> pages = exportPages(report, options);
        // Report units are 96 to the inch: at 192 dpi the scale is 2, and a page 794 units wide
        // becomes 1588 pixels wide.
        const double scale = options.dpi / 96.0;
        QStringList written;
        preview::PictureCache pictures;
        preview::PaintOptions paint;
        paint.pictures = &pictures;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const PPage &page = report.page(pages[i]);
            QImage image(int(std::lround(page.widthUnits() * scale)), int(std::lround(page.heightUnits() * scale)),
                         QImage::Format_RGB32);
            if (image.isNull())
                throwCannotCreate(pageFileName(fileName, pages[i] + 1), QStringLiteral("out of memory"));
            // PNG stores its resolution per metre, and an inch is 0.0254 m: 96 dpi becomes 3780
            // dots.
            const int dotsPerMeter = int(std::lround(options.dpi / 0.0254));
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
            image.fill(Qt::white);
            {
                // The inner block ends the painter before the image is handed to the writer.
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::TextAntialiasing);
                painter.scale(scale, scale);
                preview::paintPage(report, page, painter, paint);
            }
            const QString name = pageFileName(fileName, pages[i] + 1);
            QImageWriter writer(name, "png");
            if (!writer.write(image)) {
                for (const QString &w : written)
                    QFile::remove(w);
                throwCannotCreate(name, writer.errorString());
            }
            // The name is noted before progress is asked, so cancelling at this page removes its
            // file too.
            written.append(name);
            if (options.progress && !options.progress(int(i) + 1, int(pages.size()))) {
                for (const QString &w : written)
                    QFile::remove(w);
                throw EAbort(QStringLiteral("Operation aborted"));
            }
        }
    }
};

} // namespace

const ExportFilter &pngFilter()
{
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const PngFilter filter;
    return filter;
}

} // namespace mzsf::exporting
