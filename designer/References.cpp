/*
 * Finds where a report mentions an object by name and, when asked, rewrites those places. The walk
 * goes through each page's object tree, picks string settings by property name and hands them to
 * one identifier scanner; memo text first goes through a bracket splitter, so its literal words
 * stay as they are. The script goes through the same scanner last. Counting doesn't depend on
 * writing, so a caller can ask for the number first and apply later.
 */
#include "References.h"

#include "component/StoredSettings.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"

#include <functional>

namespace mzsf::designer {

using namespace reporting;

namespace {

// Digits belong to a word, so Memo10 is read whole and doesn't match Memo1.
bool identChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The expressions of a memo's text: what lies between its brackets, nested
// brackets kept.
QString replaceInBrackets(const QString &text, const QString &from, const QString &to, int *count)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'[', i);
        if (open < 0)
            break;
        // Depth pairs the outer brackets: in [A[1]] it runs 1, 2, 1, 0, and the last bracket
        // closes the expression.
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype k = open; k < text.size(); ++k) {
            if (text[k] == u'[')
                ++depth;
            else if (text[k] == u']' && --depth == 0) {
                close = k;
                break;
            }
        }
        // With no closing bracket the rest is plain text, which the return copies unchanged.
        if (close < 0)
            break;
        out += text.mid(i, open + 1 - i);
        out += replaceIdentifier(text.mid(open + 1, close - open - 1), from, to, count, false);
        out += u']';
        i = close + 1;
    }
    return out + text.mid(i);
}

void forEachObject(TfrxComponent *c, const std::function<void(TfrxComponent *)> &fn)
{
    fn(c);
    for (TfrxComponent *child : c->objects())
        forEachObject(child, fn);
}

} // namespace

// Each branch copies one token and moves i past it, so inserted text isn't scanned again. Renaming
// Memo1 to Memo2 turns "Memo1.Text + Memo10.Text" into "Memo2.Text + Memo10.Text" and adds 1 to
// the count. A null count is allowed.
QString replaceIdentifier(const QString &text, const QString &from, const QString &to, int *count, bool script)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // Strings: '…' in both languages, "…" (a field's name) in expressions.
        if (c == u'\'' || (!script && c == u'"')) {
            // An unclosed string runs to the end of the text.
            qsizetype e = text.indexOf(c, i + 1);
            e = e < 0 ? n : e + 1;
            out += QStringView(text).mid(i, e - i);
            i = e;
            continue;
        }
        if (script && (c == u'{' || (c == u'/' && i + 1 < n && text[i + 1] == u'/') ||
                       (c == u'(' && i + 1 < n && text[i + 1] == u'*'))) {
            // e ends up one past the comment, or at n if it is unclosed. A line comment stops
            // before its newline, and the search for "*)" starts at i + 2 so that "(*)" doesn't
            // close itself.
            qsizetype e;
            if (c == u'{')
                e = text.indexOf(u'}', i), e = e < 0 ? n : e + 1;
            else if (c == u'/')
                e = text.indexOf(u'\n', i), e = e < 0 ? n : e;
            else
                e = text.indexOf(QStringLiteral("*)"), i + 2), e = e < 0 ? n : e + 2;
            out += QStringView(text).mid(i, e - i);
            i = e;
            continue;
        }
        if (identChar(c)) {
            qsizetype e = i;
            while (e < n && identChar(text[e]))
                ++e;
            const QStringView word = QStringView(text).mid(i, e - i);
            // A member of something else (Other.Memo1) is not the object.
            const bool member = i > 0 && text[i - 1] == u'.';
            if (!member && word.compare(from, Qt::CaseInsensitive) == 0) {
                out += to;
                if (count)
                    ++*count;
            } else {
                out += word;
            }
            i = e;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

int renameReferences(TfrxReport &report, const QString &from, const QString &to, bool apply)
{
    int count = 0;
    for (TfrxPage *page : report.pages())
        forEachObject(page, [&](TfrxComponent *c) {
            walkSettings(c, [&](const Setting &s) {
                if (s.kind != SettingKind::Value || s.property.metaType().id() != QMetaType::QString)
                    return true;
                const QByteArray name = s.property.name();
                const QString value = s.property.read(s.object).toString();
                QString changed = value;
                if (name == "FlowTo") {
                    // This setting holds a bare name, not an expression, so the whole value must
                    // match.
                    if (value.compare(from, Qt::CaseInsensitive) == 0) {
                        changed = to;
                        ++count;
                    }
                } else if (name == "Condition" || name == "Expression" || name == "Filter") {
                    changed = replaceIdentifier(value, from, to, &count, false);
                } else if (name == "Text" && qobject_cast<TfrxMemoView *>(s.object)) {
                    changed = replaceInBrackets(value, from, to, &count);
                }
                // A counting run writes nothing, and settings whose text stays the same are not
                // written either.
                if (apply && changed != value)
                    s.property.write(s.object, changed);
                return true;
            });
        });
    const QString script = report.scriptText()->text();
    const QString changed = replaceIdentifier(script, from, to, &count, true);
    if (apply && changed != script)
        report.scriptText()->setText(changed);
    return count;
}

} // namespace mzsf::designer
