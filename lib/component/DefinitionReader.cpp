/*
 * Parses the text of a window definition and builds the component tree while reading. The lexer
 * produces tokens on demand, and the reader descends through nested objects with one token of
 * lookahead in m_tok. A setting's value is first gathered as a PropertyValue and then written to
 * its component at once, except for names of components and methods, which the load context holds
 * until the whole text is read. Embedded definitions are fetched from the resources here too.
 */
#include "DefinitionReader.h"

#include "ClassRegistry.h"
#include "PropertyWriter.h"
#include "TComponent.h"
#include "core/Exceptions.h"

#include <QFile>
#include <QList>

namespace mzsf {

MZSF_EXCEPTION_CLASS(EResNotFound, Exception)

namespace {

enum class Tok { End, Ident, Integer, Float, String, Symbol };

EReadError errorAtLine(const QString &message, int line)
{
    return EReadError(QStringLiteral("%1 (line %2)").arg(message).arg(line));
}

// The kind tells which field counts: text for identifiers and strings, integer, number or symbol
// for the others. The line is the one the token starts on.
struct Token {
    Tok kind = Tok::End;
    QString text;
    qint64 integer = 0;
    double number = 0;
    QChar symbol;
    int line = 1;
};

class Lexer {
public:
    explicit Lexer(const QString &text) : m_s(text) {}

    Token next()
    {
        skipBlank();
        Token t;
        // Taken after the blanks are skipped, so the token carries its own line and not that of
        // the token before it. At the end of the text the default kind, End, is returned, on
        // repeated calls as well.
        t.line = m_line;
        if (m_i >= m_s.size())
            return t;
        QChar c = m_s[m_i];
        // Dots belong to the identifier, so a path such as Font.Name arrives as one token.
        if (c.isLetter() || c == u'_' || c.unicode() > 0x7F) {
            int start = m_i;
            while (m_i < m_s.size() &&
                   (m_s[m_i].isLetterOrNumber() || m_s[m_i] == u'_' || m_s[m_i] == u'.' || m_s[m_i].unicode() > 0x7F))
                ++m_i;
            t.kind = Tok::Ident;
            t.text = m_s.mid(start, m_i - start);
            return t;
        }
        // A sign belongs to a number only when a digit or $ follows directly. Otherwise '+' comes
        // out as a symbol, which readValue needs for joining strings.
        if (c.isDigit() || c == u'$' ||
            ((c == u'-' || c == u'+') && m_i + 1 < m_s.size() && (m_s[m_i + 1].isDigit() || m_s[m_i + 1] == u'$'))) {
            // start stays on the sign or first character while m_i moves past a sign. For "-$1F"
            // start is on '-', the hex digits give 31, and the sign found at start turns that into
            // -31.
            int start = c == u'$' ? m_i : m_i++;
            if (m_i < m_s.size() && m_s[m_i] == u'$') {
                ++m_i;
                int hs = m_i;
                while (m_i < m_s.size() && isHex(m_s[m_i]))
                    ++m_i;
                bool ok = false;
                t.integer = m_s.mid(hs, m_i - hs).toLongLong(&ok, 16);
                if (m_s[start] == u'-')
                    t.integer = -t.integer;
                // A $ without digits fails here, as does a value too large for 64 signed bits.
                if (!ok)
                    throw error(QStringLiteral("Invalid number"));
                t.kind = Tok::Integer;
                return t;
            }
            bool isFloat = false;
            // The scan is loose and takes digits, dots and exponents in any order; the conversion
            // below rejects what is no number, such as 1.2.3. A dot or an exponent makes it a
            // float, so 1e3 is one too.
            while (m_i < m_s.size()) {
                QChar d = m_s[m_i];
                if (d.isDigit()) {
                    ++m_i;
                } else if (d == u'.' || d == u'e' || d == u'E') {
                    isFloat = true;
                    ++m_i;
                    if ((d == u'e' || d == u'E') && m_i < m_s.size() && (m_s[m_i] == u'-' || m_s[m_i] == u'+'))
                        ++m_i;
                } else {
                    break;
                }
            }
            QString num = m_s.mid(start, m_i - start);
            bool ok = false;
            if (isFloat) {
                t.kind = Tok::Float;
                t.number = num.toDouble(&ok);
            } else {
                t.kind = Tok::Integer;
                t.integer = num.toLongLong(&ok);
            }
            if (!ok)
                throw error(QStringLiteral("Invalid number: %1").arg(num));
            return t;
        }
        if (c == u'\'' || c == u'#') {
            t.kind = Tok::String;
            t.text = readString();
            return t;
        }
        // Whatever is left becomes a one-character symbol; the reader decides whether it fits at
        // that place.
        t.kind = Tok::Symbol;
        t.symbol = c;
        ++m_i;
        return t;
    }

    // Hex digits of a binary block, up to the closing brace.
    QByteArray readBinary()
    {
        QByteArray hex;
        while (m_i < m_s.size() && m_s[m_i] != u'}') {
            // Line breaks are counted here because skipBlank does not see the inside of the block,
            // and later errors need the right line.
            QChar c = m_s[m_i++];
            if (c == u'\n')
                ++m_line;
            else if (isHex(c))
                hex.append(char(c.unicode()));
            else if (!c.isSpace())
                throw error(QStringLiteral("Invalid binary value"));
        }
        if (m_i >= m_s.size())
            throw error(QStringLiteral("'}' expected"));
        ++m_i;
        return QByteArray::fromHex(hex);
    }

    EReadError error(const QString &message) const { return errorAtLine(message, m_line); }

private:
    static bool isHex(QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

    void skipBlank()
    {
        while (m_i < m_s.size()) {
            QChar c = m_s[m_i];
            if (c == u'\n') {
                ++m_line;
                ++m_i;
            } else if (c.isSpace()) {
                ++m_i;
            } else if (c == u'/' && m_i + 1 < m_s.size() && m_s[m_i + 1] == u'/') {
                // Stops at the line break without taking it, so the next round of the loop counts
                // the line.
                while (m_i < m_s.size() && m_s[m_i] != u'\n')
                    ++m_i;
            } else {
                break;
            }
        }
    }

    // 'text'#13#10'more': quoted pieces with '' for a quote, and #n character codes.
    QString readString()
    {
        QString out;
        // Pieces must touch: a blank or another character ends the string. 'It''s'#33 gives It's!
        // as one token.
        while (m_i < m_s.size()) {
            QChar c = m_s[m_i];
            if (c == u'\'') {
                ++m_i;
                for (;;) {
                    // A quoted piece cannot run over a line end; longer text is continued with +
                    // on the next line, which readValue joins.
                    if (m_i >= m_s.size() || m_s[m_i] == u'\n')
                        throw error(QStringLiteral("Unterminated string"));
                    if (m_s[m_i] == u'\'') {
                        if (m_i + 1 < m_s.size() && m_s[m_i + 1] == u'\'') {
                            out += u'\'';
                            m_i += 2;
                            continue;
                        }
                        ++m_i;
                        break;
                    }
                    out += m_s[m_i++];
                }
            } else if (c == u'#') {
                ++m_i;
                int start = m_i;
                // A $ after # makes the code hexadecimal, so #$41 and #65 both give A.
                bool hex = m_i < m_s.size() && m_s[m_i] == u'$';
                if (hex)
                    start = ++m_i;
                while (m_i < m_s.size() && (hex ? isHex(m_s[m_i]) : m_s[m_i].isDigit()))
                    ++m_i;
                bool ok = false;
                uint code = m_s.mid(start, m_i - start).toUInt(&ok, hex ? 16 : 10);
                // Missing digits fail the conversion too. 0x10FFFF is the highest Unicode code
                // point; codes above 0xFFFF become two QChars.
                if (!ok || code > 0x10FFFF)
                    throw error(QStringLiteral("Invalid character code"));
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            } else {
                break;
            }
        }
        return out;
    }

    // A reference, so the text must outlive the lexer. readDefinition ensures this by using its
    // Reader within the one call.
    const QString &m_s;
    int m_i = 0;
    int m_line = 1;
};

// A recursive descent parser. Its methods start with m_tok on the first token of their part and
// leave it on the first one after it.
class Reader {
public:
    Reader(TComponent *root, const QString &text)
        : m_root(root), m_lex(text), m_ctx(
                                         root,
                                         [root](const QString &name) -> QObject * {
                                             // References may name the root itself, which is
                                             // tested before the search through its components.
                                             if (name.compare(root->name(), Qt::CaseInsensitive) == 0)
                                                 return root;
                                             return root->findComponent(name);
                                         },
                                         true)
    {
        // Fetches the first token, which read() expects to find in m_tok.
        advance();
    }

    void read()
    {
        expectObjectKeyword();
        const ObjectHeader h = objectHeader();
        if (h.cls.compare(m_root->className(), Qt::CaseInsensitive) != 0)
            throw EReadError(
                QStringLiteral("Class %1 does not match %2 (line %3)").arg(h.cls, m_root->className()).arg(h.line));
        // Loading is switched on before the name and the first setting are applied, as for nested
        // objects in readChild.
        m_root->setLoading(true);
        if (!h.name.isEmpty())
            m_root->setName(h.name);
        readBody(m_root);
        // Text after the root's own "end" is an error, found before references are linked or any
        // after-loading step runs.
        if (m_tok.kind != Tok::End)
            throw m_lex.error(QStringLiteral("End of definition expected"));

        // A setting may name a component that stands further down in the text, so linking has to
        // wait until the whole tree exists.
        m_ctx.resolve();
        m_root->definitionRead();
        m_root->loaded();
        // The list holds guarded pointers: a component destroyed by an earlier step has become
        // null and is skipped.
        for (TComponent *c : m_loadOrder)
            if (c)
                c->loaded();
    }

private:
    void advance() { m_tok = m_lex.next(); }
    bool isSymbol(QChar c) const { return m_tok.kind == Tok::Symbol && m_tok.symbol == c; }
    bool isKeyword(const char *kw) const
    {
        return m_tok.kind == Tok::Ident && m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    EReadError errorAt(const QString &message) const { return errorAtLine(message, m_tok.line); }
    Token expect(Tok kind, const QString &message)
    {
        if (m_tok.kind != kind)
            throw errorAt(message);
        // Copied before advance() overwrites m_tok, since callers still need the text and line.
        Token t = m_tok;
        advance();
        return t;
    }
    void expectSymbol(QChar c)
    {
        if (!isSymbol(c))
            throw errorAt(QStringLiteral("'%1' expected").arg(c));
        advance();
    }
    // The three keywords are accepted alike, and which one stood there is not kept.
    bool atObjectKeyword() const { return isKeyword("object") || isKeyword("inherited") || isKeyword("inline"); }
    void expectObjectKeyword()
    {
        if (!atObjectKeyword())
            throw errorAt(QStringLiteral("'object' expected"));
        advance();
    }

    // "Name: TClass", or "TClass" alone for an unnamed object.
    struct ObjectHeader {
        QString name;
        QString cls;
        int line;
    };
    ObjectHeader objectHeader()
    {
        Token nameTok = expect(Tok::Ident, QStringLiteral("Identifier expected"));
        // Whether the first identifier is a name or a class shows only at the next token.
        // "Button1: TButton" gives both; for "TButton" alone the text moves from name to cls and
        // the name stays empty.
        ObjectHeader h{nameTok.text, {}, nameTok.line};
        if (isSymbol(u':')) {
            advance();
            h.cls = expect(Tok::Ident, QStringLiteral("Identifier expected")).text;
        } else {
            h.cls = h.name;
            h.name.clear();
        }
        return h;
    }

    // Settings, then nested objects, then "end".
    void readBody(TComponent *component)
    {
        // Runs to the "end" that belongs to this component and consumes it; nested objects take
        // their own in the recursive call. Settings and nested objects are accepted in mixed
        // order.
        while (!isKeyword("end")) {
            if (m_tok.kind == Tok::End)
                throw errorAt(QStringLiteral("'end' expected"));
            if (atObjectKeyword()) {
                readChild(component);
                continue;
            }
            Token path = expect(Tok::Ident, QStringLiteral("Identifier expected"));
            expectSymbol(u'=');
            PropertyValue value = readValue();
            // The line of the setting's name, since a long value may have moved the lexer on by
            // many lines. References put aside by the context keep this line for errors raised in
            // resolve().
            m_ctx.currentLine = path.line;
            try {
                writeProperty(component, path.text, value, m_ctx);
            } catch (const Exception &e) {
                // Adds the component, path and line that the writing code does not know; an
                // unnamed component is shown by its class. References that cannot be linked fail
                // later, outside this block.
                QString who = component->name().isEmpty() ? component->className() : component->name();
                throw EReadError(QStringLiteral("Error reading %1.%2: %3 (line %4)")
                                     .arg(who, path.text, e.message())
                                     .arg(path.line));
            }
        }
        advance();
    }

    void readChild(TComponent *parent)
    {
        // Remembered at the keyword, for the errors about class and name further down.
        int line = m_tok.line;
        advance();
        const ObjectHeader h = objectHeader();
        // The index is checked for its form and then dropped; objects are placed in the order of
        // the text.
        if (isSymbol(u'[')) { // position index of inherited definitions
            advance();
            expect(Tok::Integer, QStringLiteral("Integer expected"));
            expectSymbol(u']');
        }
        TComponent *owner = parent->childOwner();
        if (!owner)
            owner = m_root;
        // The child gets its owner at creation, and the owner is part of the tree under the root,
        // which the caller destroys after an error.
        TComponent *child = ClassRegistry::create(h.cls, owner);
        if (!child)
            throw EReadError(QStringLiteral("Class %1 not found (line %2)").arg(h.cls).arg(line));
        child->setLoading(true);
        try {
            child->setName(h.name);
        } catch (const Exception &e) {
            throw errorAtLine(e.message(), line);
        }
        // Follows setName because the field is looked up by the component's name.
        bindField(child);
        // Done before the body is read, so settings and nested objects reach a component that
        // already has its place in the parent.
        parent->insertChild(child);
        readBody(child);
        // Appended after the body, so nested objects come first: for A holding B, the list is B,
        // A.
        m_loadOrder.append(child);
    }

    // The root's published field of the component's name points to it.
    void bindField(TComponent *child)
    {
        if (child->name().isEmpty())
            return;
        const QMetaObject *mo = m_root->metaObject();
        // This lookup is exact in letter case, unlike setting names in a definition. A name
        // without a matching field is no error, and a field of an unrelated class is left as it
        // is, because the result of writeObjectProperty is not used.
        int idx = mo->indexOfProperty(child->name().toLatin1().constData());
        if (idx >= 0 && (mo->property(idx).metaType().flags() & QMetaType::PointerToQObject))
            writeObjectProperty(m_root, mo->property(idx), child);
    }

    PropertyValue readValue()
    {
        using K = PropertyValue::Kind;
        PropertyValue v;
        // Only the form of the value is settled here. Whether an identifier is an enumeration
        // value, a component or a method depends on the property and is decided when it is
        // written.
        switch (m_tok.kind) {
        case Tok::Integer:
            v = PropertyValue::ofInteger(m_tok.integer);
            advance();
            return v;
        case Tok::Float:
            v = PropertyValue::ofFloat(m_tok.number);
            advance();
            return v;
        case Tok::String: {
            QString s = m_tok.text;
            advance();
            // Long strings are split over lines as 'one ' + 'two', which gives one value.
            while (isSymbol(u'+')) {
                advance();
                if (m_tok.kind != Tok::String)
                    throw errorAt(QStringLiteral("String expected"));
                s += m_tok.text;
                advance();
            }
            return PropertyValue::ofString(s);
        }
        case Tok::Ident:
            v = PropertyValue::ofIdent(m_tok.text);
            advance();
            return v;
        case Tok::Symbol: break;
        case Tok::End: throw errorAt(QStringLiteral("Value expected"));
        }
        if (isSymbol(u'[')) {
            advance();
            v.kind = K::Set;
            // [] gives an empty set, and a comma just before the closing bracket is accepted.
            while (!isSymbol(u']')) {
                v.names.append(expect(Tok::Ident, QStringLiteral("Identifier expected")).text);
                if (isSymbol(u','))
                    advance();
                else if (!isSymbol(u']'))
                    throw errorAt(QStringLiteral("']' expected"));
            }
            advance();
            return v;
        }
        if (isSymbol(u'(')) {
            advance();
            v.kind = K::List;
            // Elements stand one after another without separators, and through the recursion each
            // may be a value of whatever form, even another list.
            while (!isSymbol(u')')) {
                if (m_tok.kind == Tok::End)
                    throw errorAt(QStringLiteral("')' expected"));
                v.list.append(readValue());
            }
            advance();
            return v;
        }
        if (isSymbol(u'<')) {
            advance();
            v.kind = K::Collection;
            while (!isSymbol(u'>')) {
                if (!isKeyword("item"))
                    throw errorAt(QStringLiteral("'item' expected"));
                advance();
                // Settings of an item are kept as pairs of path and value, since the item object
                // is created only when the collection is written.
                PropertyValue::Item item;
                // A missing "end" cannot loop forever: at the end of the text expect() raises an
                // error.
                while (!isKeyword("end")) {
                    Token path = expect(Tok::Ident, QStringLiteral("Identifier expected"));
                    expectSymbol(u'=');
                    item.append({path.text, readValue()});
                }
                advance();
                v.items.append(item);
            }
            advance();
            return v;
        }
        if (isSymbol(u'{')) {
            v.kind = K::Binary;
            // Must come before advance(): m_tok is still the opening brace and the lexer stands
            // right behind it. Advancing first would split the hex digits into numbers and
            // identifiers.
            v.binary = m_lex.readBinary();
            advance();
            return v;
        }
        throw errorAt(QStringLiteral("Invalid property value"));
    }

    TComponent *m_root;
    Lexer m_lex;
    Token m_tok;
    LoadContext m_ctx;
    QList<QPointer<TComponent>> m_loadOrder;
};

} // namespace

void readDefinition(TComponent *root, const QString &text)
{
    Reader(root, text).read();
}

QString definitionResource(const QString &name)
{
    QFile f(QStringLiteral(":/definitions/") + name);
    // Resource text is decoded as UTF-8, so line numbers and names in errors refer to the decoded
    // text.
    if (!f.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
    return QString::fromUtf8(f.readAll());
}

} // namespace mzsf
