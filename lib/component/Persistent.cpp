/*
 * Implements the small setting objects that components own: fonts, line lists and item
 * collections. Changes to fonts and lines are announced through changed(), and line lists hold
 * that back between beginUpdate and endUpdate, merging several changes into one signal.
 */
#include "Persistent.h"

#include "StoredSettings.h"

#include <QSignalBlocker>
#include <cmath>

namespace mzsf {

int TFont::size() const
{
    // Height -11 at 96 pixels per inch is 8.25 and gives 8 points; setSize(8) goes back through
    // 10.67 to -11.
    return int(std::lround(-m_height * 72.0 / m_ppi));
}

void TFont::setSize(int points)
{
    setHeight(-int(std::lround(points * m_ppi / 72.0)));
}

void TFont::assign(const TFont &o)
{
    {
        const QSignalBlocker quiet(this);
        assignSettings(*this, o);
    }
    emit changed();
}

void TStrings::setStrings(const QStringList &lines)
{
    m_lines = lines;
    notify();
}

QString TStrings::text() const
{
    QString t;
    for (const QString &l : m_lines) {
        t += l;
        t += QLatin1String("\r\n");
    }
    return t;
}

void TStrings::setText(const QString &text)
{
    QStringList lines;
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF counts as one break, so its LF must not add an empty line.
            if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    setStrings(lines);
}

void TStrings::clear()
{
    if (m_lines.isEmpty())
        return;
    m_lines.clear();
    notify();
}

void TStrings::add(const QString &line)
{
    m_lines.append(line);
    notify();
}

void TStrings::endUpdate()
{
    if (m_updating > 0 && --m_updating == 0 && m_pending) {
        // Cleared before the signal, as a receiver may start a new update.
        m_pending = false;
        emit changed();
    }
}

void TStrings::notify()
{
    if (m_updating > 0)
        m_pending = true;
    else
        emit changed();
}

QObject *TCollection::add()
{
    QObject *item = m_itemClass->newInstance(Q_ARG(QObject *, this));
    if (item)
        m_items.append(item);
    return item;
}

void TCollection::remove(QObject *item)
{
    // An object that is not in this collection is left alone.
    if (m_items.removeOne(item))
        delete item;
}

void TCollection::clear()
{
    qDeleteAll(m_items);
    m_items.clear();
}

} // namespace mzsf
