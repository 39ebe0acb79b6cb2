#include "reporting/Fr3Format.h"

#include "component/PropertyWriter.h"
#include "component/StoredSettings.h"
#include "component/ValueConverter.h"
#include "core/Exceptions.h"
#include "core/Text.h"
#include "reporting/DataComponents.h"
#include "reporting/DialogPage.h"
#include "reporting/DotMatrix.h"
#include "reporting/ObjectViews.h"
#include "reporting/ChartView.h"
#include "reporting/PictureData.h"
#include "reporting/PreparedReport.h"
#include "reporting/TfrxReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QBuffer>
#include <QLocale>
#include <QMetaEnum>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <memory>
#include <optional>

namespace mzsf::reporting {

namespace {

template <typename T> QPair<QString, ObjectFactory> entry(const char *name)
{
    return {QString::fromLatin1(name), [](TComponent *owner) -> TComponent * { return new T(owner); }};
}

[[noreturn]] void invalidFormat()
{
    throw EReadError(QStringLiteral("Invalid file format"));
}

// How much of a file the XML reader is given at a time: small beside any file worth
// following, and read in a few milliseconds, so that a cancel is seen soon.
constexpr qint64 kPieceSize = 256 * 1024;

// Larger than any definition file; the report component holds its own files to the same.
constexpr qint64 kLongestDefinition = 256 * 1024 * 1024;

// Longer than any number, name or set a setting that is not text can take.
constexpr qsizetype kLongestNonText = 4096;

// Bytes at the end of `b` that begin a UTF-8 sequence it does not finish.
qsizetype incompleteTail(QByteArrayView b)
{
    for (qsizetype back = 1; back <= 3 && back <= b.size(); ++back) {
        const uchar c = uchar(b[b.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Hands a definition file to the XML reader a piece at a time. The text is UTF-8 when all of
// it is, whatever its declaration says; else it goes to the reader byte for byte, and each
// value is decoded on its own: the programs that write such files keep some settings in the
// ANSI code page and the texts in UTF-8.
class Feed {
public:
    Feed(QIODevice &file, const Fr3Reader::Progress &progress)
        : m_file(file), m_progress(progress), m_total(file.size())
    {
    }

    // Finds the encoding, which reads the file once, and sets the reader up for it.
    void begin(QXmlStreamReader &x)
    {
        if (!m_file.seek(0))
            invalidFormat();
        const qint64 start = m_file.peek(3) == "\xEF\xBB\xBF" ? 3 : 0;
        if (!m_file.seek(start))
            invalidFormat();
        m_utf8 = isUtf8Throughout();
        if (!m_file.seek(start))
            invalidFormat();
        // The reader takes the bytes that follow as UTF-8, whatever they declare.
        if (m_utf8)
            x.addData(QString());
    }

    bool byteForByte() const { return !m_utf8; }

    // Gives the reader the next piece; false at the end of the file.
    bool more(QXmlStreamReader &x)
    {
        const QByteArray piece = m_file.read(kPieceSize);
        if (piece.isEmpty())
            return false;
        tell(m_file.pos());
        if (m_utf8)
            x.addData(piece);
        else
            x.addData(bytesAsText(piece));
        return true;
    }

private:
    void tell(qint64 done)
    {
        if (m_progress && !m_progress(done, m_total))
            throw EAbort(QStringLiteral("操作已被用户取消"));
    }

    bool isUtf8Throughout()
    {
        QByteArray carry;
        for (;;) {
            QByteArray piece = m_file.read(kPieceSize);
            if (piece.isEmpty())
                return QByteArrayView(carry).isValidUtf8();
            // This pass is quick beside the reading proper, which is what the count tells.
            tell(0);
            piece.prepend(carry);
            const qsizetype cut = piece.size() - incompleteTail(piece);
            if (!QByteArrayView(piece).first(cut).isValidUtf8())
                return false;
            carry = piece.sliced(cut);
        }
    }

    QIODevice &m_file;
    const Fr3Reader::Progress &m_progress;
    const qint64 m_total;
    bool m_utf8 = true;
};

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// QByteArray::fromHex straight from the text, without an 8-bit copy of it: pairs from the
// end, other characters passed over.
QByteArray fromHex(QStringView hex)
{
    QByteArray bytes((hex.size() + 1) / 2, Qt::Uninitialized);
    uchar *const first = reinterpret_cast<uchar *>(bytes.data());
    uchar *at = first + bytes.size();
    bool low = true;
    for (qsizetype i = hex.size() - 1; i >= 0; --i) {
        const int d = hexDigit(hex[i].unicode());
        if (d < 0)
            continue;
        if (low)
            *--at = uchar(d);
        else
            *at |= uchar(d << 4);
        low = !low;
    }
    bytes.remove(0, at - first);
    return bytes;
}

// A setting's value as an error line shows it: a huge one only by its start.
QString shownValue(QStringView value)
{
    constexpr qsizetype shown = 64;
    return value.size() <= shown ? value.toString() : value.first(shown).toString() + QStringLiteral("…");
}

// A numeric setting read back from a definition: finite, and positions and sizes within the
// largest paper. Anything else would reach the builder and the painter as absurd geometry.
bool numberFits(const QString &path, const QVariant &before, const QVariant &value)
{
    const int type = before.metaType().id();
    if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong)
        return true;
    const double v = value.toDouble();
    if (!std::isfinite(v))
        return false;
    const QString name = path.section(QLatin1Char('.'), -1);
    auto is = [&name](const char *n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("PaperWidth") || is("PaperHeight"))
        return v >= 0 && v <= kMaxPaperMm;
    if (is("LeftMargin") || is("TopMargin") || is("RightMargin") || is("BottomMargin"))
        return std::abs(v) <= kMaxPaperMm;
    if (is("Left") || is("Top") || is("Width") || is("Height") || is("Size") || is("GapX") || is("GapY") ||
        is("LineSpacing"))
        return std::abs(v) <= kMaxPageUnits;
    return true;
}

// Root settings that belong to the component, not to the definition.
bool skipOnRoot(const char *name)
{
    static const char *const names[] = {"Name", "Left", "Top", "Tag", "DataSet"};
    for (const char *n : names)
        if (qstricmp(n, name) == 0)
            return true;
    return false;
}

void writeSettings(QXmlStreamWriter &w, const QObject *o, const QObject *def, bool root)
{
    const bool component = qobject_cast<const TComponent *>(o) != nullptr;
    walkSettings(
        o,
        [&](const Setting &s) {
            const char *name = s.property.name();
            if (s.depth == 0 && ((component && qstrcmp(name, "Name") == 0) || (root && skipOnRoot(name))))
                return false; // the name is written first by the caller
            switch (s.kind) {
            case SettingKind::Strings: {
                auto *defStrings = qobject_cast<TStrings *>(qvariant_cast<QObject *>(s.counterpartValue()));
                const auto *strings = static_cast<const TStrings *>(s.value);
                if (!defStrings || defStrings->strings() != strings->strings())
                    w.writeAttribute(s.path() + QStringLiteral(".Text"), strings->text());
                return false;
            }
            case SettingKind::SubObject: return true;
            case SettingKind::Collection: return false;
            case SettingKind::Reference:
                // Datasets go by their alias in DataSetName; others by name.
                if (auto *c = qobject_cast<TComponent *>(s.value); c && !qobject_cast<TfrxDataSet *>(c))
                    w.writeAttribute(s.path(), c->name());
                return false;
            case SettingKind::Value: break;
            }
            if (!s.property.isWritable())
                return false;
            const QString text = propertyText(s.object, s.property);
            if (!s.counterpart || valueText(s.property, s.counterpartValue()) != text)
                w.writeAttribute(s.path(), text);
            return false;
        },
        def);
}

void writeObject(QXmlStreamWriter &w, const TfrxComponent *obj)
{
    const QString cls = obj->className();
    w.writeStartElement(cls);
    w.writeAttribute(QStringLiteral("Name"), obj->name());
    std::unique_ptr<TComponent> def(createReportObject(cls, nullptr));
    writeSettings(w, obj, def.get(), false);
    if (auto *memo = qobject_cast<const TfrxMemoView *>(obj); memo && memo->formatCount() > 0) {
        w.writeStartElement(QStringLiteral("Formats"));
        const TfrxFormat defFormat;
        for (int i = 0; i < memo->formatCount(); ++i) {
            w.writeStartElement(QStringLiteral("item"));
            writeSettings(w, memo->format(i), &defFormat, false);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    if (auto *chart = qobject_cast<const TfrxChartView *>(obj); chart && chart->seriesData()->count() > 0) {
        w.writeStartElement(QStringLiteral("SeriesData"));
        const TfrxSeriesItem defItem;
        for (QObject *item : chart->seriesData()->items()) {
            w.writeStartElement(QStringLiteral("item"));
            writeSettings(w, item, &defItem, false);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    for (const TfrxComponent *c : obj->objects())
        writeObject(w, c);
    w.writeEndElement();
}

class Reader {
public:
    // `fileName` is the file read (empty for bytes); `chain` the files of the definitions it
    // is being read for, outermost first, when it is a parent.
    Reader(TfrxReport &report, QXmlStreamReader &x, Feed &feed, const QString &fileName = {},
           const QStringList &chain = {}, bool parentOfAnother = false)
        : m_report(report), m_x(x), m_feed(feed), m_fileName(fileName), m_chain(chain),
          m_parentOfAnother(parentOfAnother),
          m_ctx(
              nullptr,
              [&report](const QString &name) -> QObject * {
                  // Report objects by name; datasets by their alias.
                  if (TfrxComponent *c = report.findObject(name))
                      return c;
                  if (TComponent *c = report.findComponent(name); c && isDataComponent(c))
                      return c;
                  return report.findDataSetByAlias(name);
              },
              false)
    {
    }

    void readRoot()
    {
        m_feed.begin(m_x);
        if (!nextStartElement())
            invalidFormat();
        // A definition made from another one holds what it changes and adds, over its parent.
        const bool inherited = m_x.name().compare(QLatin1String("inherited"), Qt::CaseInsensitive) == 0;
        if (!inherited && m_x.name().compare(QLatin1String("TfrxReport"), Qt::CaseInsensitive) != 0)
            invalidFormat();
        {
            const QXmlStreamAttributes attrs = m_x.attributes();
            if (inherited)
                readParent(valueText(attrs.value(QLatin1String("ParentReport"))));
            QString dataSetRef;
            for (const QXmlStreamAttribute &a : attrs) {
                const QString name = a.qualifiedName().toString();
                if (name.compare(QLatin1String("ParentReport"), Qt::CaseInsensitive) == 0)
                    continue;
                if (skipOnRoot(name.toLatin1().constData())) {
                    if (name.compare(QLatin1String("DataSet"), Qt::CaseInsensitive) == 0)
                        dataSetRef = valueText(a.value());
                    continue;
                }
                setting(&m_report, name, a.value());
            }
            if (m_report.dataSetName().isEmpty() && !dataSetRef.isEmpty())
                m_report.setDataSetName(dataSetRef);
        }

        while (nextStartElement()) {
            const QString tag = m_x.name().toString();
            if (tag.compare(QLatin1String("Datasets"), Qt::CaseInsensitive) == 0)
                readItemsOver(m_report.datasets(), true, "DataSetName");
            else if (tag.compare(QLatin1String("Variables"), Qt::CaseInsensitive) == 0)
                readItemsOver(m_report.variables(), false, "Name");
            else if (tag.compare(QLatin1String("Style"), Qt::CaseInsensitive) == 0 ||
                     tag.compare(QLatin1String("Styles"), Qt::CaseInsensitive) == 0) // newer files' name
                readItemsOver(m_report.styles(), false, "Name");
            else
                readObject(nullptr, 0);
        }
        if (m_x.hasError())
            invalidFormat();
        m_ctx.resolve();
        if (m_parentOfAnother)
            return; // the definition made from it finishes the load
        m_report.resolveDataSetNames();
        m_report.loaded();
        for (TComponent *c : m_loadOrder)
            c->loaded();
    }

    // What the parent read, to be finished with the definition made from it.
    QList<TComponent *> takeLoadOrder() { return std::move(m_loadOrder); }

private:
    // The definition this one is made from, read first: the file it names (beside it), else
    // the one the program was given. What cannot be had is one line, and this file is read
    // on its own.
    void readParent(const QString &named)
    {
        QString path;
        if (!named.isEmpty()) {
            const QString folder = m_fileName.isEmpty() ? QDir::currentPath() : QFileInfo(m_fileName).absolutePath();
            path = QDir(folder).absoluteFilePath(QDir::fromNativeSeparators(named));
        } else if (!m_report.parentReport().isEmpty()) {
            path = QDir::current().absoluteFilePath(m_report.parentReport());
        } else {
            m_report.addError(QStringLiteral("报表定义继承自另一个报表, 但没有给出那个报表; 只读入了它自己的部分"));
            m_withoutParent = true;
            return;
        }
        const QString shown = QDir::toNativeSeparators(named.isEmpty() ? m_report.parentReport() : named);
        const QFileInfo info(path);
        QFile file(info.canonicalFilePath());
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            m_report.addError(QStringLiteral("找不到父报表 %1; 只读入了报表自己的部分").arg(shown));
            m_withoutParent = true;
            return;
        }
        // A definition file is small, as the report's own is held to be.
        if (file.size() > kLongestDefinition) {
            m_report.addError(QStringLiteral("父报表 %1 不是报表定义; 只读入了报表自己的部分").arg(shown));
            m_withoutParent = true;
            return;
        }
        QStringList chain = m_chain;
        if (!m_fileName.isEmpty())
            chain << QFileInfo(m_fileName).canonicalFilePath();
        if (chain.contains(file.fileName())) {
            m_report.addError(QStringLiteral("报表 %1 继承自身; 没有再读入它").arg(shown));
            m_withoutParent = true;
            return;
        }
        chain.removeAll(QString());
        const Fr3Reader::Progress unfollowed; // the feed keeps a reference
        Feed feed(file, unfollowed);
        QXmlStreamReader x;
        Reader parent(m_report, x, feed, file.fileName(), chain, true);
        try {
            parent.readRoot();
        } catch (const EReadError &) {
            m_report.addError(QStringLiteral("父报表 %1 不是报表定义; 只读入了报表自己的部分").arg(shown));
            m_withoutParent = true;
        }
        m_withoutParent = m_withoutParent || parent.m_withoutParent;
        m_loadOrder = parent.takeLoadOrder() + m_loadOrder;
    }

    // An object of the parent, written as "inherited" with what this definition changes in it
    // and the objects it adds.
    void readInherited(int depth)
    {
        if (depth > 32)
            invalidFormat();
        const QString name = valueText(m_x.attributes().value(QLatin1String("Name")));
        TComponent *target = m_report.findObject(name);
        if (!target)
            if (TComponent *c = m_report.findComponent(name); c && isDataComponent(c))
                target = c;
        if (!target) {
            // Without the parent every inherited object is missing; its line said so once.
            if (!m_withoutParent)
                m_report.addError(QStringLiteral("%1: 父报表里没有这个对象")
                                      .arg(name.isEmpty() ? QStringLiteral("inherited") : name));
            skipElement();
            return;
        }
        for (const QXmlStreamAttribute &a : m_x.attributes()) {
            const QString attr = a.qualifiedName().toString();
            if (attr != QLatin1String("Name"))
                setting(target, attr, a.value());
        }
        auto *obj = qobject_cast<TfrxComponent *>(target);
        while (nextStartElement()) {
            if (auto *memo = qobject_cast<TfrxMemoView *>(obj);
                memo && m_x.name().compare(QLatin1String("Formats"), Qt::CaseInsensitive) == 0) {
                memo->formats()->clear();
                readItems(memo->formats(), false, memo, QStringLiteral("Formats"));
            } else if (obj) {
                readObject(obj, depth + 1);
            } else {
                skipElement();
            }
        }
    }

    // A collection read over what a parent gave it: an item of a name it has takes the place
    // of that one.
    void readItemsOver(TCollection *coll, bool datasets, const char *key)
    {
        const int before = coll->count();
        readItems(coll, datasets);
        if (before == 0)
            return;
        const QList<QObject *> items = coll->items();
        for (int i = before; i < items.size(); ++i) {
            const QString name = items[i]->property(key).toString();
            for (int j = 0; j < before; ++j)
                if (items[j]->property(key).toString().compare(name, Qt::CaseInsensitive) == 0) {
                    coll->remove(items[j]);
                    break;
                }
        }
    }

    // The next token; the file's next piece is added whenever the reader has read all it had.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = m_x.readNext();
            if (t != QXmlStreamReader::Invalid || m_x.error() != QXmlStreamReader::PrematureEndOfDocumentError ||
                !m_feed.more(m_x))
                return t;
        }
    }

    // QXmlStreamReader::readNextStartElement and skipCurrentElement over next().
    bool nextStartElement()
    {
        for (;;) {
            switch (next()) {
            case QXmlStreamReader::StartElement: return true;
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
            case QXmlStreamReader::Invalid: return false;
            default: break;
            }
        }
    }

    void skipElement()
    {
        for (int depth = 1; depth > 0;) {
            switch (next()) {
            case QXmlStreamReader::StartElement: ++depth; break;
            case QXmlStreamReader::EndElement: --depth; break;
            case QXmlStreamReader::EndDocument:
            case QXmlStreamReader::Invalid: return;
            default: break;
            }
        }
    }

    // A value as the file means it: in a file read byte for byte, decoded on its own.
    QStringView decoded(QStringView raw, QString &buffer)
    {
        if (!m_feed.byteForByte() || !TextStandIns::has(raw))
            return raw;
        if (!m_standIns)
            m_standIns.emplace();
        buffer = m_standIns->decode(raw);
        return buffer;
    }
    QString valueText(QStringView raw)
    {
        QString buffer;
        return decoded(raw, buffer).toString();
    }

    // Takes the value from the reader's own text; the one copy made is of text that a
    // text setting keeps (and of a value that needed decoding).
    void setting(QObject *target, const QString &name, QStringView raw)
    {
        if (auto *picture = qobject_cast<TfrxPictureView *>(target);
            picture && name.compare(QLatin1String("Picture.PropData"), Qt::CaseInsensitive) == 0) {
            pictureData(picture, raw);
            return;
        }
        if (auto *page = qobject_cast<TfrxReportPage *>(target);
            page && name.compare(QLatin1String("BackPicture.PropData"), Qt::CaseInsensitive) == 0) {
            QString className;
            const QByteArray image = pictureFromPropData(fromHex(raw), &className);
            if (!image.isEmpty())
                page->setBackPicture(image);
            else
                m_report.addError(className.isEmpty()
                                      ? QStringLiteral("%1: 无法读取的背景图片").arg(page->name())
                                      : QStringLiteral("%1: 无法显示的背景图片 %2").arg(page->name(), className));
            return;
        }
        QString buffer;
        const QStringView value = decoded(raw, buffer);
        const QVariant before = readProperty(target, name);
        if (value.size() > kLongestNonText && !takesLongText(before))
            return; // like any other value the setting cannot take
        bool parsed = false;
        // A number is short; parsing a huge text as one would take seconds per setting.
        const double asNumber = value.size() <= 64 ? value.trimmed().toDouble(&parsed) : 0;
        if (parsed && !numberFits(name, before, QVariant(asNumber))) {
            refused(target, name, value);
            return;
        }
        // An event this system does not raise; the builder tells when the script has its handler.
        if (name.startsWith(QLatin1String("On"), Qt::CaseInsensitive) && !value.trimmed().isEmpty() &&
            !before.isValid()) {
            const auto *c = qobject_cast<const TComponent *>(target);
            m_report.addUnsupportedEvent({c ? c->name() : QString(), name, value.trimmed().toString()});
            return;
        }
        try {
            writePropertyText(target, name, value.toString(), m_ctx);
        } catch (const EEnumRange &) {
            refused(target, name, value);
            return;
        } catch (const Exception &) {
            // Settings this system does not know, or cannot take, are passed over; but an
            // item of a memo's formats that cannot be taken loses its expression's format.
            if (m_itemOwner && before.isValid()) {
                refused(target, name, value);
                return;
            }
            const auto *c = qobject_cast<const TComponent *>(target);
            m_report.addSkippedSetting({c ? c->name() : QString(), target->metaObject(), name, shownValue(value)});
            return;
        }
        if (!numberFits(name, before, readProperty(target, name))) {
            try {
                writeProperty(target, name,
                              before.metaType().id() == QMetaType::Double
                                  ? PropertyValue::ofFloat(before.toDouble())
                                  : PropertyValue::ofInteger(before.toLongLong()),
                              m_ctx);
            } catch (const Exception &) {
            }
            refused(target, name, value);
        }
    }

    // Whether a setting, as read before it is written, keeps text of any length.
    static bool takesLongText(const QVariant &before)
    {
        switch (before.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::QStringList:
        case QMetaType::QByteArray: return true;
        default: return before.metaType().flags() & QMetaType::PointerToQObject; // a list of lines
        }
    }

    // A picture stored with its graphic's class name in front; one that cannot be shown is
    // named in the error box rather than left as an empty frame.
    void pictureData(TfrxPictureView *picture, QStringView hex)
    {
        QString className;
        const QByteArray image = pictureFromPropData(fromHex(hex), &className);
        if (!image.isEmpty()) {
            picture->setPicture(image);
            return;
        }
        const QString who = picture->name().isEmpty() ? QString() : picture->name() + QStringLiteral(": ");
        m_report.addError(className.isEmpty() ? QStringLiteral("%1无法读取的图片").arg(who)
                                              : QStringLiteral("%1无法显示的图片 %2").arg(who, className));
    }

    // The setting keeps its previous value, and the user learns which one was refused.
    void refused(QObject *target, const QString &name, QStringView value)
    {
        const auto *c = qobject_cast<const TComponent *>(target);
        if (!c)
            c = m_itemOwner;
        const QString who = c && !c->name().isEmpty() ? c->name() + QStringLiteral(": ") : QString();
        m_report.addError(QStringLiteral("%1无效的数值 %2%3=\"%4\"").arg(who, m_itemPath, name, shownValue(value)));
    }

    // The items of a collection; those of an object's collection (`path`, "Formats") are
    // named in error lines by the object and their place in it.
    void readItems(TCollection *coll, bool datasets, const TComponent *owner = nullptr, const QString &path = {})
    {
        while (nextStartElement()) {
            if (m_x.name().compare(QLatin1String("item"), Qt::CaseInsensitive) != 0) {
                skipElement();
                continue;
            }
            if (owner) {
                m_itemOwner = owner;
                m_itemPath = QStringLiteral("%1[%2].").arg(path).arg(coll->count());
            }
            QObject *item = coll->add();
            QString ref;
            for (const QXmlStreamAttribute &a : m_x.attributes()) {
                const QString name = a.qualifiedName().toString();
                if (datasets && name.compare(QLatin1String("DataSet"), Qt::CaseInsensitive) == 0) {
                    ref = valueText(a.value());
                    continue;
                }
                setting(item, name, a.value());
            }
            if (auto *ds = qobject_cast<TfrxDataSetItem *>(item); ds && ds->dataSetName().isEmpty())
                ds->setDataSetName(ref);
            m_itemOwner = nullptr;
            m_itemPath.clear();
            skipElement();
        }
    }

    void readObject(TfrxComponent *parent, int depth)
    {
        if (depth > 32)
            invalidFormat();
        const QString cls = m_x.name().toString();
        if (cls.compare(QLatin1String("inherited"), Qt::CaseInsensitive) == 0) {
            readInherited(depth);
            return;
        }
        if (qobject_cast<TfrxDataPage *>(parent)) {
            readDataComponent(cls);
            return;
        }
        TfrxComponent *obj = createReportObject(cls, &m_report);
        if (!obj) {
            m_report.addSkippedObject({valueText(m_x.attributes().value(QLatin1String("Name"))), nullptr, cls, {}});
            m_report.addError(QStringLiteral("不明的类别 ") + cls);
            skipElement();
            return;
        }
        const bool placed = parent ? parent->acceptsChild(obj) : qobject_cast<TfrxPage *>(obj) != nullptr;
        if (!placed) {
            const QString name = valueText(m_x.attributes().value(QLatin1String("Name")));
            m_report.addError(QStringLiteral("%1: 不能放在 %2 中")
                                  .arg(name.isEmpty() ? cls : name,
                                       parent ? (parent->name().isEmpty() ? parent->className() : parent->name())
                                              : QStringLiteral("报表")));
            delete obj;
            skipElement();
            return;
        }
        obj->setLoading(true);
        {
            // Gone before the children are read: a huge value is not held any longer.
            const QXmlStreamAttributes attrs = m_x.attributes();
            if (const QString n = valueText(attrs.value(QLatin1String("Name"))); !n.isEmpty()) {
                try {
                    obj->setName(n);
                } catch (const Exception &e) {
                    // A clashing or invalid name leaves the object unnamed; the line names it.
                    m_report.addError(e.message());
                }
            }
            if (parent)
                obj->setParentObject(parent);
            else
                m_report.insertChild(obj);
            for (const QXmlStreamAttribute &a : attrs) {
                const QString name = a.qualifiedName().toString();
                if (name != QLatin1String("Name"))
                    setting(obj, name, a.value());
            }
        }
        while (nextStartElement()) {
            // A memo's display formats, one per expression of its text.
            if (auto *memo = qobject_cast<TfrxMemoView *>(obj);
                memo && m_x.name().compare(QLatin1String("Formats"), Qt::CaseInsensitive) == 0)
                readItems(memo->formats(), false, memo, QStringLiteral("Formats"));
            // A chart's data links, one per series.
            else if (auto *chart = qobject_cast<TfrxChartView *>(obj);
                     chart && m_x.name().compare(QLatin1String("SeriesData"), Qt::CaseInsensitive) == 0)
                readItems(chart->seriesData(), false, chart, QStringLiteral("SeriesData"));
            else
                readObject(obj, depth + 1);
        }
        m_loadOrder.append(obj);
    }

    // A data component of the data page: a dataset of the report's own, or, of a kind this
    // program cannot connect, one that stands for its name without rows.
    void readDataComponent(const QString &cls)
    {
        TComponent *c = createDataComponent(cls, &m_report);
        if (!c) {
            auto *foreign = new TfrxForeignDataSet(&m_report);
            foreign->setDefinitionClass(cls);
            c = foreign;
        }
        c->setLoading(true);
        const QXmlStreamAttributes attrs = m_x.attributes();
        if (const QString n = valueText(attrs.value(QLatin1String("Name"))); !n.isEmpty()) {
            try {
                c->setName(n);
            } catch (const Exception &e) {
                m_report.addError(e.message());
            }
        }
        for (const QXmlStreamAttribute &a : attrs) {
            const QString name = a.qualifiedName().toString();
            if (name != QLatin1String("Name"))
                setting(c, name, a.value());
        }
        while (nextStartElement()) {
            auto *query = qobject_cast<TfrxADOQuery *>(c);
            if (query && (m_x.name().compare(QLatin1String("Params"), Qt::CaseInsensitive) == 0 ||
                          m_x.name().compare(QLatin1String("Parameters"), Qt::CaseInsensitive) == 0))
                readItems(query->params(), false, query, QStringLiteral("Params"));
            else
                skipElement();
        }
        m_loadOrder.append(c);
    }

    TfrxReport &m_report;
    QXmlStreamReader &m_x;
    Feed &m_feed;
    const QString m_fileName;
    const QStringList m_chain;
    const bool m_parentOfAnother;
    bool m_withoutParent = false; // inherits, but the parent could not be read
    LoadContext m_ctx;
    QList<TComponent *> m_loadOrder;
    std::optional<TextStandIns> m_standIns; // made for the first value that needs it
    // While an object's collection is read: the object, and the item's path in it.
    const TComponent *m_itemOwner = nullptr;
    QString m_itemPath;
};

} // namespace

QString doubleText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

const QList<QPair<QString, ObjectFactory>> &reportObjectClasses()
{
    static const QList<QPair<QString, ObjectFactory>> classes = {
        entry<TfrxReportPage>("TfrxReportPage"),
        entry<TfrxDataPage>("TfrxDataPage"),
        entry<TfrxReportTitle>("TfrxReportTitle"),
        entry<TfrxReportSummary>("TfrxReportSummary"),
        entry<TfrxPageHeader>("TfrxPageHeader"),
        entry<TfrxPageFooter>("TfrxPageFooter"),
        entry<TfrxHeader>("TfrxHeader"),
        entry<TfrxFooter>("TfrxFooter"),
        entry<TfrxMasterData>("TfrxMasterData"),
        entry<TfrxDetailData>("TfrxDetailData"),
        entry<TfrxSubdetailData>("TfrxSubdetailData"),
        entry<TfrxDataBand4>("TfrxDataBand4"),
        entry<TfrxDataBand5>("TfrxDataBand5"),
        entry<TfrxDataBand6>("TfrxDataBand6"),
        entry<TfrxColumnHeader>("TfrxColumnHeader"),
        entry<TfrxColumnFooter>("TfrxColumnFooter"),
        entry<TfrxOverlay>("TfrxOverlay"),
        entry<TfrxGroupHeader>("TfrxGroupHeader"),
        entry<TfrxGroupFooter>("TfrxGroupFooter"),
        entry<TfrxChild>("TfrxChild"),
        entry<TfrxMemoView>("TfrxMemoView"),
        entry<TfrxSysMemoView>("TfrxSysMemoView"),
        entry<TfrxLineView>("TfrxLineView"),
        entry<TfrxShapeView>("TfrxShapeView"),
        entry<TfrxPictureView>("TfrxPictureView"),
        entry<TfrxBarCodeView>("TfrxBarCodeView"),
        entry<TfrxCheckBoxView>("TfrxCheckBoxView"),
        entry<TfrxGradientView>("TfrxGradientView"),
        entry<TfrxSubreport>("TfrxSubreport"),
        entry<TfrxCrossView>("TfrxCrossView"),
        entry<TfrxDBCrossView>("TfrxDBCrossView"),
        entry<TfrxDMPPage>("TfrxDMPPage"),
        entry<TfrxDMPMemoView>("TfrxDMPMemoView"),
        entry<TfrxDMPLineView>("TfrxDMPLineView"),
        entry<TfrxDMPCommand>("TfrxDMPCommand"),
        entry<TfrxBarcode2DView>("TfrxBarcode2DView"),
        entry<TfrxQRCodeView>("TfrxQRCodeView"),
        entry<TfrxTableObject>("TfrxTableObject"),
        entry<TfrxTableColumn>("TfrxTableColumn"),
        entry<TfrxTableRow>("TfrxTableRow"),
        entry<TfrxTableCell>("TfrxTableCell"),
        entry<TfrxRichView>("TfrxRichView"),
        entry<TfrxDialogPage>("TfrxDialogPage"),
        entry<TfrxLabelControl>("TfrxLabelControl"),
        entry<TfrxEditControl>("TfrxEditControl"),
        entry<TfrxMemoControl>("TfrxMemoControl"),
        entry<TfrxComboBoxControl>("TfrxComboBoxControl"),
        entry<TfrxCheckBoxControl>("TfrxCheckBoxControl"),
        entry<TfrxRadioButtonControl>("TfrxRadioButtonControl"),
        entry<TfrxDateEditControl>("TfrxDateEditControl"),
        entry<TfrxButtonControl>("TfrxButtonControl"),
        entry<TfrxChartView>("TfrxChartView"),
    };
    return classes;
}

TfrxComponent *createReportObject(const QString &className, TComponent *owner)
{
    for (const auto &[name, factory] : reportObjectClasses())
        if (name.compare(className, Qt::CaseInsensitive) == 0)
            return static_cast<TfrxComponent *>(factory(owner));
    return nullptr;
}

void Fr3Reader::read(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    read(buffer);
}

void Fr3Reader::read(QIODevice &file, const Progress &progress)
{
    Feed feed(file, progress);
    QXmlStreamReader x;
    const auto *f = qobject_cast<const QFile *>(&file);
    Reader r(m_report, x, feed, f ? f->fileName() : QString());
    r.readRoot();
}

QString Fr3Writer::write(const TfrxReport &report)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    // The declaration names the encoding the file is saved in, not the string's.
    out.clear();
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    w.writeStartElement(QStringLiteral("TfrxReport"));
    TfrxReport def;
    // The dates are always written, even when a fresh component made in the same moment has
    // the same ones.
    def.reportOptions()->setCreateDate(-1);
    def.reportOptions()->setLastChange(-1);
    writeSettings(w, &report, &def, true);
    if (!report.dataSetName().isEmpty())
        w.writeAttribute(QStringLiteral("DataSet"), report.dataSetName());

    w.writeStartElement(QStringLiteral("Datasets"));
    for (QObject *o : report.datasets()->items()) {
        auto *item = static_cast<TfrxDataSetItem *>(o);
        w.writeStartElement(QStringLiteral("item"));
        w.writeAttribute(QStringLiteral("DataSet"), item->dataSetName());
        w.writeAttribute(QStringLiteral("DataSetName"), item->dataSetName());
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Variables"));
    for (QObject *o : report.variables()->items()) {
        auto *v = static_cast<TfrxVariable *>(o);
        w.writeStartElement(QStringLiteral("item"));
        w.writeAttribute(QStringLiteral("Name"), v->name());
        w.writeAttribute(QStringLiteral("Value"), v->value());
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Style"));
    TfrxStyleItem defStyle;
    for (QObject *o : report.styles()->items()) {
        w.writeStartElement(QStringLiteral("item"));
        writeSettings(w, o, &defStyle, false);
        w.writeEndElement();
    }
    w.writeEndElement();

    for (const TfrxPage *p : report.pages())
        writeObject(w, p);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace mzsf::reporting
