/*
 * Keeps the tree of pages, bands and views consistent while objects are inserted, moved and
 * destroyed, and converts memo text between its stored forms. The tree of parents and objects is
 * separate from ownership: insertChild asks the receiver's acceptsChild, then setParentObject
 * updates both sides of the link, and the destructor undoes them. Links to datasets and child
 * bands are plain pointers guarded by free notification: each setter registers with the target,
 * and notification() clears the pointer when the target goes. The fill and the memo lines hold no
 * copy of the colour or text they share with their view, but read and write it there.
 */
#include "reporting/ReportObjects.h"

#include <QRegularExpression>

#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"

#include "core/Text.h"

namespace mzsf::reporting {

TfrxComponent::TfrxComponent(TComponent *owner) : TComponent(owner) {}

TfrxComponent::~TfrxComponent()
{
    // The parent does not own its objects, so they may outlive it; without this their own
    // destructors would reach into a dead parent.
    for (TfrxComponent *c : std::as_const(m_objects))
        c->m_parent = nullptr;
    // Objects are destroyed last first: the search starts there.
    if (m_parent)
        if (const qsizetype at = m_parent->m_objects.lastIndexOf(this); at >= 0)
            m_parent->m_objects.removeAt(at);
}

void TfrxComponent::setParentObject(TfrxComponent *parent)
{
    // Returning here keeps the object's place among its siblings; going on would move it to the
    // end.
    if (parent == m_parent)
        return;
    if (m_parent)
        m_parent->m_objects.removeAll(this);
    m_parent = parent;
    if (m_parent)
        m_parent->m_objects.append(this);
}

int TfrxComponent::indexInParent() const
{
    return m_parent ? int(m_parent->m_objects.indexOf(this)) : -1;
}

void TfrxComponent::setIndexInParent(int index)
{
    if (!m_parent)
        return;
    auto &siblings = m_parent->m_objects;
    const qsizetype from = siblings.indexOf(this);
    // The index is clamped: among three siblings 7 becomes 2 and -1 becomes 0.
    siblings.move(from, qBound(qsizetype(0), qsizetype(index), siblings.size() - 1));
}

TfrxReport *TfrxComponent::report() const
{
    return qobject_cast<TfrxReport *>(owner());
}

TComponent *TfrxComponent::childOwner()
{
    // Nested objects get the same owner at every depth; only an object without an owner owns its
    // children itself.
    return owner() ? owner() : this;
}

void TfrxComponent::insertChild(TComponent *child)
{
    // A child that is no report object, or that is refused, keeps the parent it had.
    if (auto *c = qobject_cast<TfrxComponent *>(child); c && acceptsChild(c))
        c->setParentObject(this);
}

bool TfrxComponent::acceptsChild(const TfrxComponent *) const
{
    return true;
}

TfrxFill::TfrxFill(TfrxView *view) : QObject(view), m_view(view) {}

int TfrxFill::backColor() const
{
    return m_view->color();
}

void TfrxFill::setBackColor(int v)
{
    m_view->setColor(v);
}

TfrxView::TfrxView(TComponent *owner) : TfrxComponent(owner), m_frame(new TfrxFrame(this)), m_fill(new TfrxFill(this))
{
}

void TfrxView::setDataSet(TfrxDataSet *v)
{
    // Unregister before the pointer changes, or the old dataset would keep this view on its list.
    if (m_dataSet)
        m_dataSet->removeFreeNotification(this);
    m_dataSet = v;
    if (m_dataSet)
        m_dataSet->freeNotification(this);
}

void TfrxView::notification(TComponent *component)
{
    if (component == m_dataSet)
        m_dataSet = nullptr;
}

TfrxMemoLines::TfrxMemoLines(TfrxMemoView *memo) : QObject(memo), m_memo(memo) {}

QString TfrxMemoLines::text() const
{
    return m_memo->text();
}

void TfrxMemoLines::setText(const QString &v)
{
    // A list's text ends its last line with a break that is not part of the memo.
    QString t = v;
    // Only one break goes: "A\r\n\r\n" becomes "A\r\n", so an empty last line survives.
    if (t.endsWith(QLatin1String("\r\n")))
        t.chop(2);
    m_memo->setText(t);
}

QStringList TfrxMemoLines::strings() const
{
    return m_memo->lines();
}

void TfrxMemoLines::setStrings(const QStringList &v)
{
    m_memo->setLines(v);
}

void TfrxMemoLines::setUtf8(const QString &v)
{
    // A character above 0xFF cannot be a byte, so such text is already decoded and stays as it is.
    // Otherwise the characters are taken as bytes and decoded if they form valid UTF-8: U+00C3
    // U+00A9 becomes "é", while a lone U+00E9 is kept.
    bool narrow = true;
    for (QChar c : v)
        if (c.unicode() > 0xFF) {
            narrow = false;
            break;
        }
    const QByteArray bytes = narrow ? v.toLatin1() : QByteArray();
    setText(narrow && isValidUtf8(bytes) ? QString::fromUtf8(bytes) : v);
}

QStringList TfrxFieldList::names() const
{
    QStringList out;
    for (QString n : m_text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        n = n.trimmed();
        // A line of blanks passes SkipEmptyParts and is empty only once trimmed.
        if (!n.isEmpty())
            out.append(n);
    }
    return out;
}

TfrxHighlight::TfrxHighlight(QObject *parent) : QObject(parent), m_font(new TFont(this))
{
    // By default the highlighted text is red.
    m_font->setName(QStringLiteral("Arial"));
    m_font->setHeight(-13);
    // Red is the low byte of a colour here.
    m_font->setColor(0x0000FF);
}

TfrxMemoView::TfrxMemoView(TComponent *owner)
    : TfrxView(owner), m_memo(new TfrxMemoLines(this)), m_font(new TFont(this)), m_format(new TfrxFormat(this)),
      m_highlight(new TfrxHighlight(this))
{
    // The pack's default font: Arial 10 pt, black.
    m_font->setName(QStringLiteral("Arial"));
    m_font->setHeight(-13);
    m_font->setColor(0);
}

TCollection *TfrxMemoView::formats()
{
    if (!m_formats)
        m_formats = new TCollection(&TfrxFormat::staticMetaObject, this);
    return m_formats;
}

int TfrxMemoView::formatCount() const
{
    return m_formats ? m_formats->count() : 0;
}

const TfrxFormat *TfrxMemoView::format(int i) const
{
    // Needs 0 <= i < formatCount(); until formats() is first called there is no collection to
    // read.
    return static_cast<const TfrxFormat *>(m_formats->item(i));
}

const TfrxFormat *TfrxMemoView::formatOf(int n) const
{
    // With two items, n = 1 gives the second and n = 2 gives DisplayFormat.
    return n >= 0 && n < formatCount() ? format(n) : m_format;
}

QStringList TfrxMemoView::lines() const
{
    TStrings s;
    s.setText(m_text);
    return s.strings();
}

void TfrxMemoView::setLines(const QStringList &v)
{
    m_text = v.join(QLatin1String("\r\n"));
}

TfrxLineView::TfrxLineView(TComponent *owner) : TfrxView(owner)
{
    frame()->setTyp(TfrxFrame::ftTop);
}

void TfrxBand::setChild(TfrxChild *v)
{
    if (m_child)
        m_child->removeFreeNotification(this);
    // A child band is a band too and could be given itself; that counts as none, since following
    // child() would never end.
    m_child = v == static_cast<TfrxBand *>(this) ? nullptr : v;
    if (m_child)
        m_child->freeNotification(this);
}

void TfrxBand::notification(TComponent *component)
{
    if (component == m_child)
        m_child = nullptr;
}

bool TfrxBand::acceptsChild(const TfrxComponent *child) const
{
    return qobject_cast<const TfrxView *>(child) != nullptr;
}

void TfrxDataBand::setDataSet(TfrxDataSet *v)
{
    if (m_dataSet)
        m_dataSet->removeFreeNotification(this);
    m_dataSet = v;
    if (m_dataSet)
        m_dataSet->freeNotification(this);
}

void TfrxDataBand::notification(TComponent *component)
{
    if (component == m_dataSet)
        m_dataSet = nullptr;
    // The base class watches the child band, so it must hear of every component as well.
    TfrxBand::notification(component);
}

bool TfrxReportPage::acceptsChild(const TfrxComponent *child) const
{
    return qobject_cast<const TfrxBand *>(child) || qobject_cast<const TfrxView *>(child);
}

} // namespace mzsf::reporting
