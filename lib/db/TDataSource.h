#pragma once

#include "component/TComponent.h"
#include "db/TDataSet.h"

#include <QList>
#include <QPointer>

namespace mzsf {

class TDataSource;

// A control's view of a data set: attached to a data source (or directly to a data set),
// it is told when the data set opens or closes, scrolls, or changes.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(TDataSource *source);
    // Links straight to a data set, without a data source (report datasets do).
    void setDataSet(TDataSet *dataSet);
    TDataSet *dataSet() const;
    // The data set is there and open, and the data source is enabled.
    bool active() const;
    bool editing() const;
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    // Starts editing when the data source's AutoEdit allows it (typing in a control).
    bool edit();

    // Called by the data set.
    void dataEvent(TDataSet::DataEvent event, int info);
    void sourceChanged(); // the data source's data set or Enabled changed

protected:
    virtual void activeChanged() {}
    virtual void dataSetChanged() {}
    virtual void dataSetScrolled(int distance) { dataSetChanged(); }
    virtual void recordChanged(int fieldIndex) { dataSetChanged(); }
    virtual void editingChanged() {}
    virtual void layoutChanged() { dataSetChanged(); }
    virtual void updateData() {}

private:
    friend class TDataSource;
    void attach();
    void detach();

    TDataSource *m_dataSource = nullptr;
    TDataSet *m_directDataSet = nullptr;
    TDataSet *m_attachedTo = nullptr;
    bool m_wasActive = false;
    bool m_readOnly = false;
};

// Ties one data set to the controls that show it.
class TDataSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(mzsf::TDataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(bool AutoEdit READ autoEdit WRITE setAutoEdit)

public:
    explicit TDataSource(TComponent *owner = nullptr);
    ~TDataSource() override;

    TDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool v) { m_autoEdit = v; }
    // The data set's state, dsInactive when there is none or the source is disabled.
    TDataSet::TDataSetState state() const;

    void notification(TComponent *component) override;

    // Called by the data set.
    void dataEvent(TDataSet::DataEvent event, int info);
    void addLink(TDataLink *link);
    void removeLink(TDataLink *link);

private:
    TDataSet *m_dataSet = nullptr;
    bool m_enabled = true;
    bool m_autoEdit = true;
    QList<TDataLink *> m_links;
};

} // namespace mzsf
