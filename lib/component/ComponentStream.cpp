/*
 * Decodes binary component streams into a tree of components, properties and values. A single
 * Reader moves forward through the bytes, with component(), properties() and value() calling one
 * another for nested parts. Input that is cut short or malformed ends in EReadError, so a caller
 * gets a whole result or none. The results hold copies and do not depend on the input bytes
 * afterwards.
 */
#include "component/ComponentStream.h"

#include "core/Exceptions.h"
#include "core/Text.h"

#include <cmath>
#include <cstring>

namespace mzsf {

namespace {

// Deeper than any real definition nests its components and lists.
constexpr int kMaxDepth = 64;

// The positions are the bytes stored in the stream, from vaNull 0 to vaDouble 21, so entries must
// not be moved or inserted between others.
enum Tag : quint8 {
    vaNull,
    vaList,
    vaInt8,
    vaInt16,
    vaInt32,
    vaExtended,
    vaString,
    vaIdent,
    vaFalse,
    vaTrue,
    vaBinary,
    vaSet,
    vaLString,
    vaNil,
    vaCollection,
    vaSingle,
    vaCurrency,
    vaDate,
    vaWString,
    vaInt64,
    vaUTF8String,
    vaDouble,
};

[[noreturn]] void cutShort()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

// m_at never passes the end of the data: each advance follows a check that the bytes are there.
class Reader {
public:
    explicit Reader(QByteArrayView data) : m_data(data) {}

    bool atEnd() const { return m_at >= m_data.size(); }
    qsizetype left() const { return m_data.size() - m_at; }

    quint8 peek() const
    {
        if (atEnd())
            cutShort();
        return quint8(m_data[m_at]);
    }
    quint8 byte()
    {
        const quint8 b = peek();
        ++m_at;
        return b;
    }
    // The length stays 64-bit until checked, and is compared with what is left instead of being
    // added to m_at, so a negative or huge stored length cannot wrap round.
    QByteArrayView take(qint64 n)
    {
        if (n < 0 || n > left())
            cutShort();
        const QByteArrayView v = m_data.sliced(m_at, qsizetype(n));
        m_at += qsizetype(n);
        return v;
    }
    // Builds the number from the last byte down, which gives the same result on any host: bytes 34
    // 12 become 0x1234. Shifting is done unsigned and the bits are then copied, so FF FF read as
    // qint16 is -1.
    template <typename T> T little()
    {
        const QByteArrayView b = take(sizeof(T));
        std::make_unsigned_t<T> u = 0;
        for (qsizetype i = qsizetype(sizeof(T)) - 1; i >= 0; --i)
            u = std::make_unsigned_t<T>((u << 8) | quint8(b[i]));
        T v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }

    // A length byte and that many bytes: names, classes, identifiers.
    QString shortString() { return text(take(byte())); }

    void expectSignature()
    {
        if (left() < 4 || m_data.first(4) != "TPF0")
            throw EReadError(QStringLiteral("Invalid stream format"));
        m_at += 4;
    }

    StreamComponent component(int depth)
    {
        enter(depth);
        StreamComponent c;
        // A first byte of 0xF0 or above is a prefix with flags in its low half; any other is the
        // length of the class name.
        if ((peek() & 0xF0) == 0xF0) {
            c.flags = byte() & 0x0F;
            if (c.flags & StreamComponent::ChildPos)
                value(depth); // the place among siblings; the order read is the order kept
        }
        c.className = shortString();
        if (c.className.isEmpty())
            throw EReadError(QStringLiteral("Invalid stream format"));
        c.name = shortString();
        c.properties = properties(depth);
        // A child begins with a prefix or a non-zero name length, so a zero byte can only close
        // the list.
        while (peek() != 0)
            c.children.append(component(depth + 1));
        ++m_at;
        return c;
    }

    // Names and values up to an empty name, or to the end where `toEnd` allows it.
    PropertyValue::Item properties(int depth, bool toEnd = false)
    {
        PropertyValue::Item item;
        for (;;) {
            // The end is accepted only between properties; data that stops inside a name or value
            // still throws.
            if (toEnd && atEnd())
                return item;
            const QString name = shortString();
            if (name.isEmpty())
                return item;
            item.append({name, value(depth + 1)});
        }
    }

    PropertyValue value(int depth)
    {
        enter(depth);
        PropertyValue v;
        const quint8 tag = byte();
        switch (tag) {
        case vaNull: return PropertyValue::ofIdent(QStringLiteral("Null"));
        case vaList:
            v.kind = PropertyValue::Kind::List;
            // The zero byte closes the list, so a null cannot be an element of one.
            while (peek() != vaNull)
                v.list.append(value(depth + 1));
            ++m_at;
            return v;
        case vaInt8: return PropertyValue::ofInteger(little<qint8>());
        case vaInt16: return PropertyValue::ofInteger(little<qint16>());
        case vaInt32: return PropertyValue::ofInteger(little<qint32>());
        case vaInt64: return PropertyValue::ofInteger(little<qint64>());
        case vaExtended: return PropertyValue::ofFloat(extended());
        case vaSingle: {
            const quint32 bits = little<quint32>();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return PropertyValue::ofFloat(f);
        }
        case vaDate:
        case vaDouble: {
            const quint64 bits = little<quint64>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return PropertyValue::ofFloat(d);
        }
        // Stored as a whole number of ten-thousandths: 12345 is 1.2345.
        case vaCurrency: return PropertyValue::ofFloat(double(little<qint64>()) / 10000);
        case vaString: return PropertyValue::ofString(text(take(byte())));
        case vaLString: return PropertyValue::ofString(text(take(little<qint32>())));
        case vaUTF8String: return PropertyValue::ofString(QString::fromUtf8(take(little<qint32>())));
        case vaWString: {
            const qint32 chars = little<qint32>();
            // Checked before the string is allocated, by halving what is left instead of doubling
            // the count: 7 remaining bytes allow at most 3 characters.
            if (chars < 0 || chars > left() / 2)
                cutShort();
            const QByteArrayView b = take(qint64(chars) * 2);
            QString s(chars, Qt::Uninitialized);
            // The low byte comes first: 2D 4E is U+4E2D.
            for (qint32 i = 0; i < chars; ++i)
                s[i] = QChar(char16_t(quint8(b[2 * i]) | (quint8(b[2 * i + 1]) << 8)));
            return PropertyValue::ofString(s);
        }
        case vaIdent: return PropertyValue::ofIdent(shortString());
        case vaFalse: return PropertyValue::ofIdent(QStringLiteral("False"));
        case vaTrue: return PropertyValue::ofIdent(QStringLiteral("True"));
        case vaNil: return PropertyValue::ofIdent(QStringLiteral("nil"));
        case vaBinary:
            v.kind = PropertyValue::Kind::Binary;
            v.binary = take(little<qint32>()).toByteArray();
            return v;
        case vaSet:
            v.kind = PropertyValue::Kind::Set;
            for (QString n = shortString(); !n.isEmpty(); n = shortString())
                v.names.append(n);
            return v;
        case vaCollection:
            v.kind = PropertyValue::Kind::Collection;
            while (peek() != vaNull) {
                // An item may lead with its stored order.
                if (peek() == vaInt8 || peek() == vaInt16 || peek() == vaInt32)
                    value(depth + 1);
                // Each item is a vaList byte and then properties up to an empty name. A stored
                // order before it is read and dropped.
                if (byte() != vaList)
                    throw EReadError(QStringLiteral("Invalid property value"));
                v.items.append(properties(depth + 1));
            }
            ++m_at;
            return v;
        default: throw EReadError(QStringLiteral("Invalid property value"));
        }
    }

private:
    // Limits the recursion, so deeply nested data ends in an error instead of using up the stack.
    // Depths 0 to 64 pass.
    static void enter(int depth)
    {
        if (depth > kMaxDepth)
            throw EReadError(QStringLiteral("Invalid stream format"));
    }

    // Short strings are in the ANSI code page, or UTF-8 where newer writers put it.
    static QString text(QByteArrayView b) { return decodeUtf8OrGb18030(b.toByteArray()); }

    // Ten bytes: a 64-bit mantissa with its leading bit, then the sign and a 15-bit exponent.
    double extended()
    {
        // The mantissa counts as a whole number, hence the further 63 taken from the exponent:
        // 0x8000000000000000 with exponent 16383 is 1.0, and with 16384 it is 2.0.
        const quint64 mantissa = little<quint64>();
        const quint16 top = little<quint16>();
        const int exponent = top & 0x7FFF;
        const bool negative = top & 0x8000;
        double d;
        // The highest exponent marks infinity or not-a-number; shifting out the leading bit leaves
        // zero only for infinity.
        if (exponent == 0x7FFF)
            d = mantissa << 1 ? std::nan("") : HUGE_VAL;
        else
            d = std::ldexp(double(mantissa), exponent - 16383 - 63);
        return negative ? -d : d;
    }

    QByteArrayView m_data;
    qsizetype m_at = 0;
};

} // namespace

// The first match wins when a name repeats. The pointer leads into item and holds only while that
// item lives unchanged.
const PropertyValue *findProperty(const PropertyValue::Item &item, QStringView name)
{
    for (const auto &[n, v] : item)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

const PropertyValue *StreamComponent::property(QStringView setting) const
{
    return findProperty(properties, setting);
}

// Bytes after the root component are ignored.
StreamComponent readComponentStream(QByteArrayView data)
{
    Reader r(data);
    r.expectSignature();
    return r.component(0);
}

// Expects no signature, and empty data gives an empty item.
PropertyValue::Item readPropertyStream(QByteArrayView data)
{
    Reader r(data);
    return r.properties(0, true);
}

} // namespace mzsf
