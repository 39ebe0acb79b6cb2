// PNG: one picture per page, painted by the page painter at the chosen resolution, named
// after the page's number.

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "export/Filters.h"
#include "pagepaint/PagePainter.h"
#include "pagepaint/PictureCache.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

namespace mzsf::exporting {

using namespace mzsf::reporting;

namespace {

// Has no fields of its own: whatever one export needs lives in the locals of write, so a single
// const instance can serve all calls.
class PngFilter : public ExportFilter {
public:
    QString name() const override { return QStringLiteral("png"); }
    QString caption() const override { return QStringLiteral("PNG 图像"); }
    QString extension() const override { return QStringLiteral(".png"); }
    bool hasResolution() const override { return true; }
    bool writesPageFiles() const override { return true; }
    void write(const PreparedReport &report, const QString &fileName, const ExportOptions &options) const override
    {
        if (options.dpi < kMinDpi || options.dpi > kMaxDpi)
            throw Exception(QStringLiteral("分辨率必须在 %1 和 %2 dpi 之间").arg(kMinDpi).arg(kMaxDpi));
        const QList<int> pages = exportPages(report, options);
        // Page units count 96 to the inch: at 192 dpi the scale is 2, and a page 800 units wide
        // becomes 1600 pixels.
        const double scale = options.dpi / 96.0;
        // Every page goes to a temporary of its own; they are put in place together at the end,
        // and until then a failure or a cancel removes them all.
        std::vector<std::unique_ptr<OutputFile>> files;
        // One cache serves all the pages; `paint` holds only its address, so it must live through
        // the whole loop.
        preview::PictureCache pictures;
        preview::PaintOptions paint;
        paint.pictures = &pictures;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const PPage &page = report.page(pages[i]);
            const QString name = pageFileName(fileName, pages[i] + 1);
            QImage image(int(std::lround(page.widthUnits() * scale)), int(std::lround(page.heightUnits() * scale)),
                         QImage::Format_RGB32);
            // QImage comes back null when its memory cannot be had, which is reported as a failed
            // write of this page's file.
            if (image.isNull())
                throw EWriteError(cannotWriteText(name, ENOMEM));
            // An inch is 0.0254 metres, so 300 dpi is stored as 11811 dots per metre.
            const int dotsPerMeter = int(std::lround(options.dpi / 0.0254));
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
            // A new QImage holds undefined pixels, so the paper has to be painted first.
            image.fill(Qt::white);
            {
                // The block ends the painter before the image is encoded; it must not still be
                // active on it then.
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::TextAntialiasing);
                painter.scale(scale, scale);
                preview::paintPage(report, page, painter, paint);
            }
            // Encoded first, so that a failed write is the output's own, with its reason.
            QByteArray encoded;
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            if (!writer.write(image))
                throw EWriteError(
                    QStringLiteral("无法写入文件 \"%1\": %2")
                        .arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()), writer.errorString()));
            auto file = std::make_unique<OutputFile>(name);
            file->begin();
            file->write(encoded);
            file->finish();
            files.push_back(std::move(file));
            pageDone(options, int(i) + 1, int(pages.size()));
        }
        // Remembers the files already in place. If the third commit throws, the first two are
        // removed again and the exception goes on to the caller, so no partial set of pages
        // remains from this export.
        QStringList placed;
        try {
            for (const auto &f : files) {
                f->commit();
                placed.append(f->target());
            }
        } catch (...) {
            for (const QString &p : placed)
                QFile::remove(p);
            throw;
        }
    }
};

} // namespace

// The filter is built on the first call and lives until the program ends, so callers may keep the
// reference.
const ExportFilter &pngFilter()
{
    static const PngFilter filter;
    return filter;
}

} // namespace mzsf::exporting
