#include "reporting/Fr3Document.h"

#include "core/Text.h"
#include "reporting/Fr3Format.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace mzsf::reporting {

namespace {

struct Attr {
    QString name;
    qsizetype begin = 0;      // first character of the name
    qsizetype valueBegin = 0; // inside the quotes
    qsizetype valueEnd = 0;
};

// One element of a definition text, with where each of its parts lies in that text.
struct Node {
    QString tag;
    QString key;
    qsizetype begin = 0;    // '<' of the start tag
    qsizetype close = 0;    // '/' of "/>" or '>' ending the start tag
    qsizetype startEnd = 0; // after the start tag
    qsizetype endBegin = 0; // '<' of the end tag (startEnd when the element is empty)
    qsizetype end = 0;      // after the element
    bool selfClosing = false;
    std::vector<Attr> attrs;
    std::vector<Node> children;
};

struct Tree {
    Tree() = default;
    // The index points into the nodes: a copy would point into the original.
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;

    QString text;
    // For a text kept byte for byte (bytesAsText): decodes its values.
    mutable std::optional<TextStandIns> standIns;
    Node root;
    qsizetype rootBegin = -1;
    QHash<QString, const Node *> byKey;
    QHash<QString, QString> parentOf; // key -> key of the parent element

    QStringView slice(qsizetype a, qsizetype b) const { return QStringView(text).mid(a, b - a); }
    QString value(const Attr &a) const
    {
        const QStringView raw = slice(a.valueBegin, a.valueEnd);
        return standIns && TextStandIns::has(raw) ? standIns->decode(raw) : raw.toString();
    }
    const Attr *attr(const Node &n, const QString &name) const
    {
        for (const Attr &a : n.attrs)
            if (a.name.compare(name, Qt::CaseInsensitive) == 0)
                return &a;
        return nullptr;
    }
};

// A scanner for the XML the definition files use: elements, attributes in single or double
// quotes, comments, processing instructions and text. It never fails: a text it cannot follow
// gives a tree that ends where the text stopped making sense, and such a file is then written
// anew rather than patched.
class Scanner {
public:
    explicit Scanner(const QString &text) : t(text), n(text.size()) {}

    bool parse(Node &root, qsizetype &rootBegin)
    {
        for (;;) {
            skipMisc();
            if (i >= n || t[i] != u'<')
                return false;
            if (i + 1 < n && (t[i + 1] == u'?' || t[i + 1] == u'!')) {
                if (!skipSpecial())
                    return false;
                continue;
            }
            rootBegin = i;
            return element(root, 0);
        }
    }

private:
    void skipMisc()
    {
        while (i < n && t[i] != u'<')
            ++i;
    }
    bool skipSpecial()
    {
        if (t.mid(i, 4) == u"<!--") {
            const qsizetype e = t.indexOf(QStringLiteral("-->"), i + 4);
            if (e < 0)
                return false;
            i = e + 3;
            return true;
        }
        if (t.mid(i, 9) == u"<![CDATA[") {
            const qsizetype e = t.indexOf(QStringLiteral("]]>"), i + 9);
            if (e < 0)
                return false;
            i = e + 3;
            return true;
        }
        const qsizetype e = t.indexOf(u'>', i);
        if (e < 0)
            return false;
        i = e + 1;
        return true;
    }
    static bool nameChar(QChar c)
    {
        return !c.isSpace() && c != u'=' && c != u'>' && c != u'/' && c != u'<' && c != u'"' && c != u'\'';
    }
    bool element(Node &node, int depth)
    {
        if (depth > 64)
            return false;
        node.begin = i;
        ++i;
        const qsizetype nameBegin = i;
        while (i < n && nameChar(t[i]))
            ++i;
        node.tag = t.mid(nameBegin, i - nameBegin);
        if (node.tag.isEmpty())
            return false;
        for (;;) {
            while (i < n && t[i].isSpace())
                ++i;
            if (i >= n)
                return false;
            if (t[i] == u'/' && i + 1 < n && t[i + 1] == u'>') {
                node.close = i;
                node.selfClosing = true;
                i += 2;
                node.startEnd = node.endBegin = node.end = i;
                return true;
            }
            if (t[i] == u'>') {
                node.close = i;
                ++i;
                node.startEnd = i;
                break;
            }
            Attr a;
            a.begin = i;
            while (i < n && nameChar(t[i]))
                ++i;
            a.name = t.mid(a.begin, i - a.begin);
            while (i < n && t[i].isSpace())
                ++i;
            if (a.name.isEmpty() || i >= n || t[i] != u'=')
                return false;
            ++i;
            while (i < n && t[i].isSpace())
                ++i;
            if (i >= n || (t[i] != u'"' && t[i] != u'\''))
                return false;
            const QChar q = t[i];
            a.valueBegin = ++i;
            const qsizetype e = t.indexOf(q, i);
            if (e < 0)
                return false;
            a.valueEnd = e;
            i = e + 1;
            node.attrs.push_back(a);
        }
        for (;;) {
            skipMisc();
            if (i >= n)
                return false;
            if (t.mid(i, 2) == u"</") {
                node.endBegin = i;
                const qsizetype e = t.indexOf(u'>', i);
                if (e < 0)
                    return false;
                i = e + 1;
                node.end = i;
                return true;
            }
            if (i + 1 < n && (t[i + 1] == u'?' || t[i + 1] == u'!')) {
                if (!skipSpecial())
                    return false;
                continue;
            }
            Node child;
            if (!element(child, depth + 1))
                return false;
            node.children.push_back(std::move(child));
        }
    }

    const QString &t;
    const qsizetype n;
    qsizetype i = 0;
};

// The key of a section of the report, or none. The style sheet is "Styles" in newer files,
// "Style" as the writer gives it: one section.
QString sectionKey(const QString &tag)
{
    for (const char16_t *name : {u"Datasets", u"Variables", u"Style"})
        if (tag.compare(name, Qt::CaseInsensitive) == 0)
            return u'#' + tag.toLower();
    if (tag.compare(u"Styles", Qt::CaseInsensitive) == 0)
        return QStringLiteral("#style");
    return QString();
}

// Keys: "/" for the root, "#Datasets" and the like for the sections, the object's name for
// objects (as `rename` gives it), and a path for anything without one.
void assignKeys(Tree &tree, Node &node, const QString &parentKey, int index,
                const std::function<QString(const QString &)> &rename)
{
    if (parentKey.isNull()) {
        node.key = QStringLiteral("/");
    } else if (parentKey == u"/" && !sectionKey(node.tag).isEmpty()) {
        node.key = sectionKey(node.tag);
    } else {
        const Attr *name = tree.attr(node, QStringLiteral("Name"));
        const QString value = name ? tree.value(*name) : QString();
        node.key = value.isEmpty() ? parentKey + u'/' + node.tag + u'#' + QString::number(index) : rename(value);
    }
    if (!tree.byKey.contains(node.key))
        tree.byKey.insert(node.key, &node);
    tree.parentOf.insert(node.key, parentKey);
    for (size_t k = 0; k < node.children.size(); ++k)
        assignKeys(tree, node.children[k], node.key, int(k), rename);
}

bool parseTree(Tree &tree, const std::function<QString(const QString &)> &rename)
{
    Scanner s(tree.text);
    if (!s.parse(tree.root, tree.rootBegin))
        return false;
    assignKeys(tree, tree.root, QString(), 0, rename);
    return true;
}

// Writes the original element `o` with what changed between `then` and `now` applied.
class Patcher {
public:
    Patcher(const Tree &original, const Tree &then, const Tree &now)
        : O(original), T(then), N(now), m_crlf(original.text.contains(QStringLiteral("\r\n")))
    {
    }

    QString element(const Node &o)
    {
        const Node *now = N.byKey.value(o.key);
        const Node *then = T.byKey.value(o.key);
        if (!now || !then)
            return O.slice(o.begin, o.end).toString(); // not something the model holds: kept
        if (o.key.startsWith(u'#')) {
            // Sections are small lists: their items written anew when they changed, inside
            // the section's own tags.
            if (T.slice(then->begin, then->end) == N.slice(now->begin, now->end))
                return O.slice(o.begin, o.end).toString();
            if (o.selfClosing || now->selfClosing) {
                QString section = lines(N.slice(now->begin, now->end));
                if (o.tag != now->tag) {
                    section.replace(1, now->tag.size(), o.tag);
                    if (!now->selfClosing)
                        section.replace(section.size() - 1 - now->tag.size(), now->tag.size(), o.tag);
                }
                return section;
            }
            return O.slice(o.begin, o.startEnd).toString() + lines(N.slice(now->startEnd, now->endBegin)) +
                   O.slice(o.endBegin, o.end).toString();
        }
        QString out = startTag(o, *then, *now);
        const bool hadEnd = !o.selfClosing;
        QString inner = children(o, *now);
        if (!hadEnd) {
            if (inner.isEmpty())
                return out;
            // "<X .../>" gains children: it becomes "<X ...>…</X>".
            out.chop(2);
            while (out.endsWith(u' '))
                out.chop(1);
            out += u'>';
            return out + inner + lines(u"\n") + indentOf(o) + QStringLiteral("</") + o.tag + u'>';
        }
        return out + inner + O.slice(o.endBegin, o.end).toString();
    }

private:
    // Text as the writer lays it out, with the line ends of the original.
    QString lines(QStringView written) const
    {
        QString text = written.toString();
        if (m_crlf)
            text.replace(u'\n', QStringLiteral("\r\n"));
        return text;
    }

    QString indentOf(const Node &o) const
    {
        qsizetype k = o.begin;
        while (k > 0 && (O.text[k - 1] == u' ' || O.text[k - 1] == u'\t'))
            --k;
        return O.text.mid(k, o.begin - k);
    }

    QString startTag(const Node &o, const Node &then, const Node &now) const
    {
        QHash<QString, QString> before, after;
        QStringList order;
        for (const Attr &a : then.attrs)
            before.insert(a.name.toLower(), T.value(a));
        for (const Attr &a : now.attrs) {
            after.insert(a.name.toLower(), N.value(a));
            order << a.name;
        }
        QHash<QString, QString> set; // lower-case name -> new raw value
        QSet<QString> removed;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key(), QString()) != it.value() || !before.contains(it.key()))
                set.insert(it.key(), it.value());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key()))
                removed.insert(it.key());
        if (set.isEmpty() && removed.isEmpty())
            return O.slice(o.begin, o.startEnd).toString();
        QString out;
        qsizetype pos = o.begin;
        QSet<QString> present;
        for (const Attr &a : o.attrs) {
            const QString lower = a.name.toLower();
            present.insert(lower);
            if (removed.contains(lower)) {
                qsizetype from = a.begin;
                while (from > pos && O.text[from - 1].isSpace())
                    --from;
                out += O.slice(pos, from);
                pos = a.valueEnd + 1;
            } else if (set.contains(lower)) {
                out += O.slice(pos, a.valueBegin);
                QString value = set.value(lower);
                if (O.text[a.valueBegin - 1] == u'\'')
                    value.replace(u'\'', QStringLiteral("&apos;")); // the writer quotes with "
                out += value;
                pos = a.valueEnd;
            }
        }
        // What is new goes after the last attribute, in the writer's order.
        qsizetype lastEnd = o.attrs.empty() ? o.begin + 1 + o.tag.size() : o.attrs.back().valueEnd + 1;
        out += O.slice(pos, lastEnd);
        for (const QString &name : order) {
            const QString lower = name.toLower();
            if (set.contains(lower) && !present.contains(lower))
                out += u' ' + name + QStringLiteral("=\"") + set.value(lower) + u'"';
        }
        out += O.slice(lastEnd, o.startEnd);
        return out;
    }

    // The inner text of `o`: its children in the model's order, with whatever lies between them
    // (and elements the model does not hold) kept before the child it preceded.
    QString children(const Node &o, const Node &now)
    {
        struct Group {
            QString leading; // text and foreign elements before the child
            const Node *child = nullptr;
        };
        std::vector<Group> groups;
        QHash<QString, size_t> groupOf;
        QString pending;
        qsizetype pos = o.startEnd;
        for (const Node &c : o.children) {
            const bool held = T.byKey.contains(c.key) && N.byKey.contains(c.key) && N.parentOf.value(c.key) == o.key;
            const bool dropped = T.byKey.contains(c.key) && !held;
            if (held) {
                groups.push_back({pending + O.slice(pos, c.begin).toString(), &c});
                groupOf.insert(c.key, groups.size() - 1);
                pending.clear();
            } else if (dropped) {
                // Deleted, or moved elsewhere: only what lay before it stays.
                qsizetype k = c.begin;
                while (k > pos && O.text[k - 1].isSpace())
                    --k;
                pending += O.slice(pos, k).toString();
            } else {
                pending += O.slice(pos, c.end).toString();
            }
            pos = c.end;
        }
        QString tail = pending + O.slice(pos, o.selfClosing ? o.startEnd : o.endBegin).toString();

        QString out;
        std::vector<bool> used(groups.size(), false);
        for (const Node &nc : now.children) {
            auto it = groupOf.constFind(nc.key);
            if (it != groupOf.constEnd()) {
                used[*it] = true;
                out += groups[*it].leading + element(*groups[*it].child);
                continue;
            }
            // Moved here from another element: its own bytes, patched, at its old indent.
            if (const Node *moved = O.byKey.value(nc.key); moved && T.byKey.contains(nc.key)) {
                out += lines(u"\n") + indentOf(*moved) + element(*moved);
                continue;
            }
            // New here: as the writer lays it out, indented like its siblings.
            qsizetype k = nc.begin;
            while (k > 0 && N.text[k - 1].isSpace() && N.text[k - 1] != u'\n')
                --k;
            out += lines(u"\n") + lines(N.slice(k, nc.end));
        }
        for (size_t g = 0; g < groups.size(); ++g)
            if (!used[g])
                out += groups[g].leading;
        if (o.selfClosing)
            return out;
        return out + tail;
    }

    const Tree &O, &T, &N;
    const bool m_crlf;
};

} // namespace

void Fr3Document::capture(const QByteArray &original, const TfrxReport &report)
{
    m_original = original;
    m_captured = Fr3Writer::write(report).toUtf8();
}

QByteArray Fr3Document::save(const TfrxReport &report, const QHash<QString, QString> &renamed) const
{
    const QString now = Fr3Writer::write(report);
    if (!m_original.isEmpty() && now.toUtf8() == m_captured)
        return m_original;
    Tree o, t, n;
    // The original byte for byte: all that the edit did not change stays the bytes it was, in
    // whichever encoding each value was; what changed is written in UTF-8.
    o.text = bytesAsText(m_original);
    o.standIns.emplace();
    t.text = QString::fromUtf8(m_captured);
    n.text = now;
    const auto same = [](const QString &name) { return name; };
    const auto asNamedNow = [&renamed](const QString &name) { return renamed.value(name, name); };
    if (m_original.isEmpty() || !parseTree(o, asNamedNow) || !parseTree(t, asNamedNow) || !parseTree(n, same) ||
        o.root.tag.compare(u"TfrxReport", Qt::CaseInsensitive) != 0)
        return now.toUtf8();
    Patcher p(o, t, n);
    return textAsBytes(o.text.left(o.rootBegin) + p.element(o.root) + o.text.mid(o.root.end));
}

} // namespace mzsf::reporting
