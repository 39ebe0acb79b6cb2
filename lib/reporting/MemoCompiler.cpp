/*
 * Turns the expressions of a report definition into compiled form before rows are built.
 * compileAll walks the objects of each layout's page and hands memos to compileMemo, and outline
 * texts, filters and group conditions straight to compileExpr. The results are kept in maps keyed
 * by the object, so that building a row needs no parsing. While this runs, shared fields of the
 * state (compiling, current, compilingAhead, compilingCondition, compilingLayout) tell what is
 * being compiled, so they have to be set before compileExpr and put back afterwards.
 */
#include "reporting/PageBuilder_p.h"

#include "core/Exceptions.h"

namespace mzsf::reporting {

// Expressions are compiled once, before the first page, and evaluated for every row.

Expression Engine::State::compileExpr(const QString &text, const TfrxComponent *owner)
{
    try {
        return haveProgram ? program.compileExpression(text) : script::compileExpression(text, *host);
    } catch (const ScriptError &e) {
        // While compiling ahead nothing is reported: compileAll swallows the StopRun for a memo,
        // and the error is to be recorded once, when the memo is compiled again for building.
        if (!compilingAhead)
            report.addError(
                QStringLiteral("%1: 表达式错误 '%2': %3").arg(owner ? owner->name() : QString(), text, e.message()));
        throw StopRun{};
    } catch (const Exception &e) {
        if (!compilingAhead)
            report.addError(
                QStringLiteral("%1: 表达式错误 '%2': %3").arg(owner ? owner->name() : QString(), text, e.message()));
        throw StopRun{};
    }
}

// Compiles the highlight condition first, then either the data field or the text. The entry goes
// into memos as the last step but one, so a StopRun on the way leaves no half-compiled memo
// behind; it does leave compiling set, which compileAll clears.
void Engine::State::compileMemo(TfrxMemoView *memo)
{
    CompiledMemo cm;
    compiling = memo;
    current = memo;
    if (const QString cond = memo->highlight()->condition().trimmed(); !cond.isEmpty()) {
        compilingCondition = true;
        try {
            cm.highlight = compileExpr(cond, memo);
        } catch (...) {
            // The flag must drop on a throw too, since compileAll catches StopRun and goes on with
            // the next memo.
            compilingCondition = false;
            throw;
        }
        compilingCondition = false;
    }
    // A memo bound to a field is not searched for expressions. One that has neither a field nor
    // leave to hold expressions ends up with no segments, and memoText then returns its text as it
    // stands.
    if (memo->dataSet() && !memo->dataField().isEmpty()) {
        cm.dataField = fieldEntry(memo->dataSet(), memo->dataField());
    } else if (memo->allowExpressions()) {
        QString open = QStringLiteral("["), close = QStringLiteral("]");
        const QStringList d = memo->expressionDelimiters().split(QLatin1Char(','));
        // Delimiters such as "<%,%>" give "<%" and "%>"; a setting that does not split into two
        // non-empty parts leaves the square brackets in force.
        if (d.size() == 2 && !d[0].isEmpty() && !d[1].isEmpty()) {
            open = d[0];
            close = d[1];
        }
        const QString text = memo->text();
        qsizetype pos = 0;
        QString literal;
        int expressions = 0;
        while (pos < text.size()) {
            const qsizetype start = text.indexOf(open, pos);
            if (start < 0)
                break;
            // The matching close, skipping quoted text and nested delimiters.
            qsizetype i = start + open.size();
            // For "[a[1]]" the depth goes 1, 2, 1, 0, so end is 5 and the expression is "a[1]";
            // stopping at the first close would cut it to "a[1".
            int depth = 1;
            QChar quote;
            qsizetype end = -1;
            while (i < text.size()) {
                const QChar c = text[i];
                // Delimiters inside quotes do not count: "['a]b']" ends at its last bracket. A
                // doubled quote closes and reopens the string, which comes to the same. A quote
                // left open runs to the end of the text, so no close is found.
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                    quote = c;
                    ++i;
                    continue;
                }
                // The close is tried before the open, so if both delimiters are the same text the
                // second one ends the expression instead of nesting.
                if (text.mid(i, close.size()) == close) {
                    if (--depth == 0) {
                        end = i;
                        break;
                    }
                    i += close.size();
                    continue;
                }
                if (text.mid(i, open.size()) == open) {
                    ++depth;
                    i += open.size();
                    continue;
                }
                ++i;
            }
            // Without a matching close the rest of the text, from pos on, is printed as written.
            if (end < 0)
                break;
            literal += text.mid(pos, start - pos);
            const QString expr = text.mid(start + open.size(), end - start - open.size());
            if (expr.trimmed().isEmpty()) {
                // Empty brackets such as "[ ]" are text, not an expression, and join the literal
                // around them, delimiters included.
                literal += text.mid(start, end + close.size() - start);
            } else {
                if (!literal.isEmpty()) {
                    cm.segments.append(Segment{literal, {}, false, 0, {}, -1});
                    literal.clear();
                }
                Segment s;
                s.expr = compileExpr(expr, memo);
                // An expression that is no more than a field reference keeps that field, which
                // memoText passes to valueOf along with the expression.
                if (const std::optional<FieldRef> f = s.expr.fieldReference())
                    s.field = f->field;
                s.isExpr = true;
                // Counts expressions, not segments, because it picks the display format: in "A [x]
                // B [y]" x has number 0 and y number 1.
                s.number = expressions++;
                cm.segments.append(std::move(s));
                cm.hasExpr = true;
            }
            pos = end + close.size();
        }
        literal += text.mid(pos);
        if (!literal.isEmpty())
            cm.segments.append(Segment{literal, {}, false, 0, {}, -1});
    }
    cm.source = out.sourceIndex(memo->name());
    memos.insert(memo, std::move(cm));
    compiling = nullptr;
}

void Engine::State::compileAll()
{
    for (auto &l : layouts) {
        compilingLayout = l.get();
        // The page's objects and, one level down, the objects they hold, each parent before its
        // children.
        QVector<TfrxComponent *> all;
        for (TfrxComponent *c : l->page->objects()) {
            all.append(c);
            for (TfrxComponent *v : c->objects())
                all.append(v);
        }
        for (TfrxComponent *c : all) {
            if (auto *m = qobject_cast<TfrxMemoView *>(c)) {
                // Compiled ahead so that totals are known before the rows; a memo that does
                // not compile is left to be compiled, and to fail, when it is built.
                compilingAhead = true;
                try {
                    compileMemo(m);
                } catch (const StopRun &) {
                    // The throw skipped the reset at the end of compileMemo.
                    compiling = nullptr;
                }
                compilingAhead = false;
            }
            // Outlines, filters and group conditions are compiled with compilingAhead off: an
            // error in one is reported at once, and its StopRun leaves compileAll.
            if (auto *b = qobject_cast<TfrxBand *>(c); b && !b->outlineText().trimmed().isEmpty()) {
                current = b;
                outlines.insert(b, compileExpr(b->outlineText(), b));
            }
            if (auto *d = qobject_cast<TfrxDataBand *>(c); d && !d->filter().trimmed().isEmpty()) {
                QString f = d->filter().trimmed();
                // A filter may be written in brackets as in a memo; "[Qty > 0]" is compiled as
                // "Qty > 0".
                if (f.startsWith(QLatin1Char('[')) && f.endsWith(QLatin1Char(']')))
                    f = f.mid(1, f.size() - 2);
                current = d;
                filters.insert(d, compileExpr(f, d));
            }
            if (auto *g = qobject_cast<TfrxGroupHeader *>(c)) {
                QString cond = g->condition().trimmed();
                if (cond.startsWith(QLatin1Char('[')) && cond.endsWith(QLatin1Char(']')))
                    cond = cond.mid(1, cond.size() - 2);
                // The brackets may have held nothing, so this is tested after they are removed;
                // such a header gets no entry in conditions.
                if (!cond.isEmpty()) {
                    current = g;
                    conditions.insert(g, compileExpr(cond, g));
                }
            }
        }
        compilingLayout = nullptr;
    }
}

} // namespace mzsf::reporting
