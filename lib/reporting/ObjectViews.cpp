#include "reporting/ObjectViews.h"

#include <QtEndian>

namespace mzsf::reporting {

TfrxBarcode2DView::TfrxBarcode2DView(TComponent *owner)
    : TfrxValueView(owner), m_props(new TfrxBarcode2DProperties(this)), m_font(new TFont(this))
{
    m_font->setName(QStringLiteral("Arial"));
    m_font->setHeight(-12);
    m_font->setColor(0);
}

bool TfrxTableRow::acceptsChild(const TfrxComponent *child) const
{
    return qobject_cast<const TfrxTableCell *>(child) != nullptr;
}

bool TfrxTableObject::acceptsChild(const TfrxComponent *child) const
{
    return qobject_cast<const TfrxTableColumn *>(child) || qobject_cast<const TfrxTableRow *>(child);
}

QList<TfrxTableColumn *> TfrxTableObject::columns() const
{
    QList<TfrxTableColumn *> out;
    for (TfrxComponent *c : objects())
        if (auto *col = qobject_cast<TfrxTableColumn *>(c))
            out.append(col);
    return out;
}

QList<TfrxTableRow *> TfrxTableObject::rows() const
{
    QList<TfrxTableRow *> out;
    for (TfrxComponent *c : objects())
        if (auto *row = qobject_cast<TfrxTableRow *>(c))
            out.append(row);
    return out;
}

namespace {

// The value of the property `wanted` in stored binary property data: names as
// short strings, each followed by a typed value; the list ends with an empty
// name. Text values only.
QByteArray storedProperty(const QByteArray &data, const char *wanted)
{
    qsizetype i = 0;
    const qsizetype n = data.size();
    auto int32 = [&](qsizetype at) -> qint64 {
        return at + 4 <= n ? qFromLittleEndian<qint32>(data.constData() + at) : -1;
    };
    while (i < n) {
        const int nameLength = quint8(data[i++]);
        if (nameLength == 0 || i + nameLength >= n)
            break;
        const QByteArray name = data.mid(i, nameLength);
        i += nameLength;
        const int type = quint8(data[i++]);
        qint64 length = -1;
        qsizetype from = 0;
        bool wide = false;
        switch (type) {
        case 0x06: // a short string
            if (i < n) {
                length = quint8(data[i]);
                from = i + 1;
            }
            break;
        case 0x0A: // binary
        case 0x0C: // a long string
        case 0x14: // UTF-8 text
            length = int32(i);
            from = i + 4;
            break;
        case 0x12: // UTF-16 text, counted in characters
            length = int32(i);
            if (length >= 0)
                length *= 2;
            from = i + 4;
            wide = true;
            break;
        default:
            return {}; // a value of a kind this list does not hold: nothing after it
                       // can be found
        }
        if (length < 0 || from + length > n)
            return {};
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            const QByteArray value = data.mid(from, length);
            if (!wide)
                return value;
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(value.constData()), value.size() / 2).toUtf8();
        }
        i = from + qsizetype(length);
    }
    return {};
}

bool isHexText(QStringView s)
{
    if (s.isEmpty() || s.size() % 2)
        return false;
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

// RTF is 7-bit text; characters beyond that came from a file read as UTF-8 and
// go back so.
QByteArray rtfBytes(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return s.toUtf8();
    return s.toLatin1();
}

} // namespace

QByteArray TfrxRichView::rtf() const
{
    if (!m_rich.isEmpty()) {
        const QString t = m_rich.trimmed();
        return isHexText(t) ? QByteArray::fromHex(t.toLatin1()) : rtfBytes(m_rich);
    }
    if (m_propData.isEmpty())
        return {};
    const QByteArray data = QByteArray::fromHex(m_propData.trimmed().toLatin1());
    QByteArray value = storedProperty(data, "RichEdit");
    // Some writers keep the RTF bytes alone.
    if (value.isEmpty() && data.trimmed().startsWith("{\\rtf"))
        value = data;
    return value.isEmpty() ? data : value;
}

} // namespace mzsf::reporting
