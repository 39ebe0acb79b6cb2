/*
 * Carries out what scripts do with string lists, item lists and records, with members looked up by
 * name at run time. One list class serves both kinds: m_strings picks m_text or m_items, and the
 * other container stays empty. Reading a name that is no property falls through to call, so a
 * method works without parentheses. Operations that add or build data report its size through
 * chargeLater, while countInto tells a Census what an object holds at that moment. Errors leave
 * through runtimeError.
 */
#include "script/LocalObjects.h"

#include "script/Nodes.h"

#include <algorithm>

namespace mzsf::script::detail {

namespace {

bool named(const QByteArray &name, const char *what)
{
    // List members match in any letter case, so "count" finds Count.
    return qstricmp(name.constData(), what) == 0;
}

[[noreturn]] void unknown(const QByteArray &name)
{
    runtimeError(QStringLiteral("Unknown property: '%1'").arg(QString::fromUtf8(name)));
}

// Demands exactly n arguments. Callers run it before touching args[0] or args[1], which the span
// does not check itself.
void arity(std::span<const Value> args, size_t n)
{
    if (args.size() < n)
        runtimeError(QStringLiteral("Not enough actual parameters"));
    if (args.size() > n)
        runtimeError(QStringLiteral("Too many actual parameters"));
}

// What one item costs the memory budget: its slot and its text.
std::int64_t itemBytes(const Value &v)
{
    return ValueBytes + (v.isString() ? stringBytes(v.stringValue()) : 0);
}

std::int64_t linesBytes(const QStringList &lines)
{
    std::int64_t n = 0;
    for (const QString &s : lines)
        n += std::int64_t(sizeof(QString)) + stringBytes(s);
    return n;
}

} // namespace

void LocalList::live() const
{
    if (m_freed)
        runtimeError(QStringLiteral("Invalid pointer operation"));
}

// Turns a script index into a valid position from 0 to size - 1; on an empty list every index
// fails. The range is checked in 64 bits, before the value is narrowed to qsizetype.
qsizetype LocalList::at(const Value &index) const
{
    std::int64_t i = index.toInt();
    qsizetype n = m_strings ? m_text.size() : qsizetype(m_items.size());
    if (i < 0 || i >= n)
        runtimeError(QStringLiteral("List index out of bounds (%1)").arg(i));
    return qsizetype(i);
}

// Called before an item goes in: a list of 1048575 items takes one more, a list of 1048576
// refuses.
void LocalList::room(qsizetype more) const
{
    qsizetype n = m_strings ? m_text.size() : qsizetype(m_items.size());
    if (n + more > MaxItems)
        runtimeError(QStringLiteral("Out of memory"));
}

Value LocalList::read(const QByteArray &name)
{
    // Comes before live() so that freeing a list a second time does no harm; call tests Free ahead
    // of live() too.
    if (named(name, "Free"))
        return call(name, {});
    live();
    if (named(name, "Count"))
        return Value(std::int64_t(m_strings ? m_text.size() : qsizetype(m_items.size())));
    if (m_strings && named(name, "Text")) {
        // Every line gets an ending, the last one too: "a" and "b" read as "a\r\nb\r\n". An empty
        // list gives empty text.
        QString t;
        for (const QString &s : std::as_const(m_text))
            t += s + QStringLiteral("\r\n");
        chargeLater(stringBytes(t));
        return Value(checkedString(t));
    }
    if (m_strings && named(name, "CommaText")) {
        QString t = m_text.join(QLatin1Char(','));
        chargeLater(stringBytes(t));
        return Value(checkedString(t));
    }
    return call(name, {}); // a method called without parentheses: L.Sort, L.Clear
}

void LocalList::write(const QByteArray &name, const Value &v)
{
    live();
    if (m_strings && named(name, "Text")) {
        QString t = v.toString();
        // Either line ending is accepted, since both become "\n" before the split.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = t.split(QLatin1Char('\n'));
        // "a\r\nb\r\n" splits into "a", "b" and an empty piece, which is dropped. Just one goes,
        // so "a\n\n" still gives "a" and an empty line, and empty text gives an empty list.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        // The new lines stay in a local until the limit is checked, so an oversized text leaves
        // the old content in place.
        if (lines.size() > MaxItems)
            runtimeError(QStringLiteral("Out of memory"));
        chargeLater(linesBytes(lines));
        m_text = lines;
        return;
    }
    if (m_strings && named(name, "CommaText")) {
        QStringList lines = v.toString().split(QLatin1Char(','));
        if (lines.size() > MaxItems)
            runtimeError(QStringLiteral("Out of memory"));
        chargeLater(linesBytes(lines));
        m_text = lines;
        return;
    }
    unknown(name);
}

Value LocalList::readIndexed(const QByteArray &name, const Value &index)
{
    live();
    // An empty name selects the same elements as Strings, or as Items in the other kind of list.
    if (m_strings && (name.isEmpty() || named(name, "Strings")))
        return Value(m_text.at(at(index)));
    if (!m_strings && (name.isEmpty() || named(name, "Items")))
        return m_items[size_t(at(index))];
    unknown(name);
}

void LocalList::writeIndexed(const QByteArray &name, const Value &index, const Value &v)
{
    live();
    if (m_strings && (name.isEmpty() || named(name, "Strings"))) {
        qsizetype i = at(index);
        m_text[i] = v.toString();
        chargeLater(stringBytes(m_text[i]));
        return;
    }
    if (!m_strings && (name.isEmpty() || named(name, "Items"))) {
        size_t i = size_t(at(index));
        chargeLater(itemBytes(v));
        m_items[i] = v;
        return;
    }
    unknown(name);
}

Value LocalList::call(const QByteArray &name, std::span<const Value> args)
{
    if (named(name, "Free")) {
        // The storage goes now; the object itself stays until the run ends, so a script that
        // uses it afterwards gets an error instead of reaching freed memory.
        arity(args, 0);
        m_text = QStringList(); // clear() would keep the room
        m_items = std::vector<Value>();
        m_freed = true;
        return {};
    }
    live();
    if (named(name, "Add")) {
        arity(args, 1);
        room(1);
        chargeLater(itemBytes(args[0]));
        if (m_strings) {
            m_text.append(args[0].toString());
            // The result is the new item's index, so the first Add returns 0.
            return Value(std::int64_t(m_text.size() - 1));
        }
        m_items.push_back(args[0]);
        return Value(std::int64_t(m_items.size() - 1));
    }
    if (named(name, "Clear")) {
        arity(args, 0);
        // Clearing keeps the allocated room, unlike Free, and countInto goes on counting it.
        m_text.clear();
        m_items.clear();
        return {};
    }
    if (named(name, "Delete")) {
        arity(args, 1);
        qsizetype i = at(args[0]);
        if (m_strings)
            m_text.removeAt(i);
        else
            m_items.erase(m_items.begin() + i);
        return {};
    }
    if (named(name, "Insert")) {
        arity(args, 2);
        room(1);
        // at() would refuse the end position, which is valid here: with 3 items, 0 to 3 are
        // allowed and 3 appends.
        std::int64_t i = args[0].toInt();
        qsizetype n = m_strings ? m_text.size() : qsizetype(m_items.size());
        if (i < 0 || i > n)
            runtimeError(QStringLiteral("List index out of bounds (%1)").arg(i));
        chargeLater(itemBytes(args[1]));
        if (m_strings)
            m_text.insert(qsizetype(i), args[1].toString());
        else
            m_items.insert(m_items.begin() + i, args[1]);
        return {};
    }
    if (named(name, "IndexOf")) {
        arity(args, 1);
        if (m_strings) {
            QString s = args[0].toString();
            for (qsizetype i = 0; i < m_text.size(); ++i)
                if (m_text[i].compare(s, Qt::CaseInsensitive) == 0)
                    return Value(std::int64_t(i));
            return Value(std::int64_t(-1));
        }
        // Types must agree before equalValues is asked, so a string never matches a value of
        // another type. The first match wins.
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].type() == args[0].type() && equalValues(m_items[i], args[0]))
                return Value(std::int64_t(i));
        return Value(std::int64_t(-1));
    }
    if (m_strings && named(name, "Sort")) {
        arity(args, 0);
        // Lines that differ only in case keep their order: "b", "A", "a" becomes "A", "a", "b".
        std::stable_sort(m_text.begin(), m_text.end(),
                         [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        return {};
    }
    // Refused by name for both kinds of list, with a different message from other unknown members.
    if (named(name, "LoadFromFile") || named(name, "SaveToFile") || named(name, "LoadFromStream") ||
        named(name, "SaveToStream"))
        runtimeError(QStringLiteral("Undeclared identifier: '%1'").arg(QString::fromUtf8(name)));
    unknown(name);
}

void LocalRecord::write(const QByteArray &name, const Value &v)
{
    // Only a new name counts against the limit, so a full record can still overwrite its fields.
    // Unlike list members, field names are compared byte for byte: "x" and "X" are two fields.
    if (!m_fields.contains(name) && m_fields.size() >= MaxFields)
        runtimeError(QStringLiteral("Out of memory"));
    chargeLater(std::int64_t(name.size()) + itemBytes(v));
    m_fields.insert(name, v);
}

void LocalList::countInto(Census &census) const
{
    // Capacity is counted rather than size, as unused slots take memory too. After Free both terms
    // are zero.
    census.bytes(std::int64_t(sizeof(QString)) * m_text.capacity() + ValueBytes * std::int64_t(m_items.capacity()));
    for (const QString &s : m_text)
        census.string(s);
    for (const Value &v : m_items)
        census.value(v);
}

void LocalRecord::countInto(Census &census) const
{
    // A hash node: key, value and the links and hash beside them.
    constexpr std::int64_t NodeBytes = std::int64_t(sizeof(QByteArray)) + ValueBytes + 16;
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        // NodeBytes covers only the QByteArray object, so the key's characters are added here.
        census.bytes(NodeBytes + it.key().size());
        census.value(it.value());
    }
}

} // namespace mzsf::script::detail
