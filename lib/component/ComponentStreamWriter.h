/*
 * Builds a component stream in memory. Each writing method appends to one byte buffer and returns
 * the writer, so a chain of calls reads in stream order. Value methods put a tag byte first and
 * then the payload, with numbers lowest byte first; a setting is a name call followed by one value
 * call. The writer tracks no nesting, so the caller closes settings, children, items and
 * collections itself, in the right order.
 */
#pragma once

// Writes the binary component stream (component/ComponentStream.h) setting by setting, for the
// tools that make sample definitions and for fixtures, which build damaged streams with it too.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mzsf {

class ComponentStreamWriter {
public:
    // A reference to the live buffer: later calls on the writer change what it shows, and it ends
    // with the writer.
    const QByteArray &bytes() const { return m_b; }

    ComponentStreamWriter &signature() { return raw("TPF0"); }
    // Writes no leading flags; bytes for them would have to go out before this call. An empty name
    // becomes a single zero byte.
    ComponentStreamWriter &begin(const QString &className, const QString &name)
    {
        shortString(className);
        return shortString(name);
    }
    // Ends settings, children or a collection item (an empty name).
    ComponentStreamWriter &end() { return byte(0); }

    ComponentStreamWriter &name(const QString &n) { return shortString(n); }
    // Takes the narrowest tag that holds the value: -1 becomes 02 FF, 200 no longer fits a signed
    // byte and becomes 03 C8 00, 40000 becomes 04 40 9C 00 00.
    ComponentStreamWriter &integer(qint64 v)
    {
        if (v >= -128 && v <= 127)
            return byte(2).little(qint8(v));
        if (v >= -32768 && v <= 32767)
            return byte(3).little(qint16(v));
        if (v >= INT32_MIN && v <= INT32_MAX)
            return byte(4).little(qint32(v));
        return byte(19).little(v);
    }
    ComponentStreamWriter &extended(double d)
    {
        byte(5);
        // An 80-bit extended keeps the leading 1 of the mantissa, then sign and exponent biased by
        // 16383. For -2.5, frexp gives 0.625 and e = 2, so the mantissa is 0xA000000000000000 and
        // top is 0x8000 | 16384 = 0xC000. Zero leaves both parts at zero.
        quint64 mantissa = 0;
        quint16 top = d < 0 ? 0x8000 : 0;
        if (d != 0) {
            int e = 0;
            const double m = std::frexp(std::abs(d), &e);
            mantissa = quint64(std::ldexp(m, 64));
            top |= quint16(e - 1 + 16383);
        }
        return little(mantissa).little(top);
    }
    ComponentStreamWriter &doubleValue(double d)
    {
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return byte(21).little(bits);
    }
    ComponentStreamWriter &single(float f)
    {
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        return byte(15).little(bits);
    }
    // The amount comes already scaled by ten thousand: 12.34 is passed as 123400.
    ComponentStreamWriter &currency(qint64 tenThousandths) { return byte(16).little(tenThousandths); }
    // A short string in Latin-1 or, when it is not, as UTF-8 (the form newer writers use).
    ComponentStreamWriter &string(const QString &s)
    {
        // toLatin1 replaces what it cannot represent, so comparing the round trip detects other
        // characters. The length byte limits this form to 255; longer Latin-1 text takes the UTF-8
        // form with its four-byte length.
        const QByteArray l1 = s.toLatin1();
        if (QString::fromLatin1(l1) == s && l1.size() < 256) {
            byte(6).byte(quint8(l1.size()));
            return raw(l1);
        }
        const QByteArray u = s.toUtf8();
        byte(20).little(qint32(u.size()));
        return raw(u);
    }
    ComponentStreamWriter &longString(const QByteArray &ansi)
    {
        byte(12).little(qint32(ansi.size()));
        return raw(ansi);
    }
    // The count is in UTF-16 units, not bytes: "ab" has count 2 and four bytes of text.
    ComponentStreamWriter &wideString(const QString &s)
    {
        byte(18).little(qint32(s.size()));
        for (QChar c : s)
            little(quint16(c.unicode()));
        return *this;
    }
    ComponentStreamWriter &ident(const QString &s) { return byte(7).shortString(s); }
    ComponentStreamWriter &boolean(bool v) { return byte(v ? 9 : 8); }
    ComponentStreamWriter &nil() { return byte(13); }
    ComponentStreamWriter &binary(const QByteArray &data)
    {
        byte(10).little(qint32(data.size()));
        return raw(data);
    }
    // The list ends at an empty name, so no entry may be empty itself.
    ComponentStreamWriter &set(const QStringList &names)
    {
        byte(11);
        for (const QString &n : names)
            shortString(n);
        return byte(0);
    }
    ComponentStreamWriter &beginList() { return byte(1); }
    ComponentStreamWriter &endList() { return byte(0); }
    ComponentStreamWriter &beginCollection() { return byte(14); }
    // Opens one collection entry; end() closes it after its settings, and endCollection() closes
    // the collection.
    ComponentStreamWriter &item() { return byte(1); }
    ComponentStreamWriter &endCollection() { return byte(0); }

    // Setting shorthands.
    ComponentStreamWriter &set(const QString &n, qint64 v) { return name(n).integer(v); }
    ComponentStreamWriter &set(const QString &n, const QString &v) { return name(n).string(v); }
    ComponentStreamWriter &setIdent(const QString &n, const QString &v) { return name(n).ident(v); }
    ComponentStreamWriter &setBool(const QString &n, bool v) { return name(n).boolean(v); }
    ComponentStreamWriter &setLines(const QString &n, const QStringList &lines)
    {
        name(n).beginList();
        for (const QString &l : lines)
            string(l);
        return endList();
    }

    ComponentStreamWriter &byte(quint8 b)
    {
        m_b.append(char(b));
        return *this;
    }
    ComponentStreamWriter &raw(const QByteArray &b)
    {
        m_b.append(b);
        return *this;
    }
    // The length is one byte and counts UTF-8 bytes, not characters, so s may take at most 255 of
    // them.
    ComponentStreamWriter &shortString(const QString &s)
    {
        const QByteArray u = s.toUtf8();
        byte(quint8(u.size()));
        return raw(u);
    }
    template <typename T> ComponentStreamWriter &little(T v)
    {
        // Shifting makes the byte order independent of the machine. Widening to 64 bits keeps the
        // sign bits, so qint16(-2) gives FE FF.
        for (size_t i = 0; i < sizeof(T); ++i)
            byte(quint8((quint64(v) >> (8 * i)) & 0xFF));
        return *this;
    }

private:
    QByteArray m_b;
};

// Property data as a report object stores it: the setting's name, then its binary value.
inline QByteArray binaryProperty(const QString &name, const QByteArray &data)
{
    ComponentStreamWriter w;
    w.name(name).binary(data);
    return w.bytes();
}

} // namespace mzsf
