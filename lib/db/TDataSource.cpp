/*
 * Carries data set events to controls. A link hangs on either a data source or a data set
 * directly, not both, and events reach it through the one it is registered with. Opening, closing,
 * swapping the data set and enabling the source come together in sourceChanged, which compares the
 * new active() with the remembered one. Other events go to the matching virtual method, and only
 * while the link is active.
 */
#include "TDataSource.h"

namespace mzsf {

TDataLink::~TDataLink()
{
    detach();
    if (m_dataSource)
        m_dataSource->removeLink(this);
}

void TDataLink::setDataSource(TDataSource *source)
{
    if (source == m_dataSource && !m_directDataSet)
        return;
    detach();
    if (m_dataSource)
        m_dataSource->removeLink(this);
    m_directDataSet = nullptr;
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->addLink(this);
    attach();
}

void TDataLink::setDataSet(TDataSet *dataSet)
{
    if (dataSet == m_directDataSet && !m_dataSource)
        return;
    detach();
    if (m_dataSource)
        m_dataSource->removeLink(this);
    m_dataSource = nullptr;
    m_directDataSet = dataSet;
    attach();
}

TDataSet *TDataLink::dataSet() const
{
    if (m_dataSource)
        return m_dataSource->dataSet();
    return m_directDataSet;
}

bool TDataLink::active() const
{
    if (m_dataSource && !m_dataSource->enabled())
        return false;
    TDataSet *ds = dataSet();
    return ds && ds->active();
}

bool TDataLink::editing() const
{
    if (!active())
        return false;
    const auto s = dataSet()->state();
    return s == TDataSet::dsEdit || s == TDataSet::dsInsert;
}

bool TDataLink::edit()
{
    if (m_readOnly || !active())
        return false;
    if (!editing()) {
        // AutoEdit only decides whether typing may start an edit; one already under way is joined,
        // and a directly linked data set has no such switch.
        if (m_dataSource && !m_dataSource->autoEdit())
            return false;
        dataSet()->edit();
    }
    return editing();
}

void TDataLink::attach()
{
    // Only a direct link registers with the data set; with a data source the events arrive through
    // that source.
    if (m_directDataSet)
        m_directDataSet->addLink(this);
    m_attachedTo = m_directDataSet;
    sourceChanged();
}

void TDataLink::detach()
{
    if (m_attachedTo)
        m_attachedTo->removeLink(this);
    m_attachedTo = nullptr;
}

void TDataLink::sourceChanged()
{
    const bool now = active();
    // activeChanged is called only when the result differs. If a data set closes and reopens while
    // controls are disabled, one ActiveChange arrives with active() true before and after, so
    // layoutChanged is called instead.
    if (now != m_wasActive) {
        m_wasActive = now;
        activeChanged();
    } else if (now) {
        // A different data set that is open as well.
        layoutChanged();
    }
}

void TDataLink::dataEvent(TDataSet::DataEvent event, int info)
{
    using E = TDataSet::DataEvent;
    // Handled before the active() test, because on closing active() is already false and the link
    // would never hear of it.
    if (event == E::ActiveChange) {
        sourceChanged();
        return;
    }
    if (!active())
        return;
    switch (event) {
    case E::DataSetChange: dataSetChanged(); break;
    case E::DataSetScroll: dataSetScrolled(info); break;
    case E::RecordChange: recordChanged(info); break;
    case E::StateChange: editingChanged(); break;
    case E::LayoutChange: layoutChanged(); break;
    case E::UpdateData: updateData(); break;
    case E::ActiveChange: break;
    }
}

TDataSource::TDataSource(TComponent *owner) : TComponent(owner) {}

TDataSource::~TDataSource()
{
    setDataSet(nullptr);
    // Copied, since setDataSource(nullptr) takes each link out of m_links.
    const auto links = m_links;
    for (TDataLink *l : links)
        l->setDataSource(nullptr);
}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet) {
        m_dataSet->removeDataSource(this);
        removeFreeNotification(m_dataSet);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->addDataSource(this);
        // Asks for the call to notification() that clears this raw pointer when the data set is
        // destroyed.
        m_dataSet->freeNotification(this);
    }
    const auto links = m_links;
    for (TDataLink *l : links)
        l->sourceChanged();
}

void TDataSource::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    const auto links = m_links;
    for (TDataLink *l : links)
        l->sourceChanged();
}

TDataSet::TDataSetState TDataSource::state() const
{
    if (!m_dataSet || !m_enabled)
        return TDataSet::dsInactive;
    return m_dataSet->state();
}

void TDataSource::notification(TComponent *component)
{
    if (component == m_dataSet)
        setDataSet(nullptr);
}

void TDataSource::dataEvent(TDataSet::DataEvent event, int info)
{
    // A disabled source passes on only ActiveChange, which has no effect on its links since their
    // active() stays false.
    if (!m_enabled && event != TDataSet::DataEvent::ActiveChange)
        return;
    const auto links = m_links;
    for (TDataLink *l : links)
        if (m_links.contains(l))
            l->dataEvent(event, info);
}

void TDataSource::addLink(TDataLink *link)
{
    if (!m_links.contains(link))
        m_links.append(link);
}

void TDataSource::removeLink(TDataLink *link)
{
    m_links.removeAll(link);
}

} // namespace mzsf
