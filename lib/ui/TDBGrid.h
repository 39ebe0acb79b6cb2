#pragma once

#include "TControl.h"
#include "db/TDataSource.h"

#include <QList>
#include <QPointer>

class QTableView;

namespace mzsf {

class GridView;
class GridModel;
class TDBGrid;

// The grid's view of its data source.
class GridDataLink : public TDataLink {
public:
    explicit GridDataLink(TDBGrid *grid) : m_grid(grid) {}

protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled(int distance) override;
    void recordChanged(int fieldIndex) override;
    void editingChanged() override;
    void layoutChanged() override;
    void updateData() override;

private:
    TDBGrid *m_grid;
};

// A grid over a data source: one column per field, one row per record, an indicator column
// marking the current record. Moving in the grid moves the data set's cursor and the other
// way round.
class TDBGrid : public TControl {
    Q_OBJECT
    Q_PROPERTY(mzsf::TDataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(mzsf::TFont *TitleFont READ titleFont)
    Q_PROPERTY(TDBGridOptions Options READ options WRITE setOptions)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)

public:
    enum TDBGridOption {
        dgEditing = 0x1,
        dgAlwaysShowEditor = 0x2,
        dgTitles = 0x4,
        dgIndicator = 0x8,
        dgColumnResize = 0x10,
        dgColLines = 0x20,
        dgRowLines = 0x40,
        dgTabs = 0x80,
        dgRowSelect = 0x100,
        dgAlwaysShowSelection = 0x200,
        dgConfirmDelete = 0x400,
        dgCancelOnExit = 0x800,
        dgMultiSelect = 0x1000,
    };
    Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
    Q_FLAG(TDBGridOptions)

    static constexpr TDBGridOptions defaultOptions()
    {
        return TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                              dgConfirmDelete | dgCancelOnExit);
    }
    // Width of a column without a field, in pixels.
    static constexpr int DefaultColumnWidth = 64;
    static constexpr int IndicatorWidth = 11;

    explicit TDBGrid(TComponent *owner = nullptr);
    ~TDBGrid() override;

    TDataSource *dataSource() const { return m_link.dataSource(); }
    void setDataSource(TDataSource *source);
    TFont *titleFont() const { return m_titleFont; }
    TDBGridOptions options() const { return m_options; }
    void setOptions(TDBGridOptions options);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }

    QTableView *view() const;
    const GridDataLink &dataLink() const { return m_link; }

    // What the grid shows: columns and rows (an open empty result and a closed grid show
    // one empty row), titles, widths in pixels, cell texts and alignment.
    int columnCount() const;
    int rowCount() const;
    QString columnTitle(int column) const;
    TField *columnField(int column) const;
    int columnWidth(int column) const;
    // The default width of a column: DisplayWidth digits "0" of the grid's font, never
    // narrower than its title in the title font.
    int defaultColumnWidth(int column) const;
    QString cellText(int row, int column) const;
    Qt::Alignment cellAlignment(int column) const;
    // Row the indicator marks; -1 while closed.
    int indicatorRow() const;
    // Row and column of the grid's current cell.
    int currentRow() const;
    int currentColumn() const;
    // Whether typing into the cell would change the field.
    bool canEditCell(int row, int column) const;

    // Commands the keyboard gives: moving the cursor, starting a new record, deleting the
    // current one after "Delete record?". Failures go to the error display.
    void selectCell(int row, int column);
    void deleteRecordWithConfirmation();

    void scaleFonts(int multiplier, int divider) override;

    // For the data link and the view.
    void linkActiveChanged();
    void linkDataChanged();
    void linkScrolled();
    void linkRecordChanged(int fieldIndex);
    void linkEditingChanged();
    void linkUpdateData();
    bool beginEdit(int row, int column);
    bool setCellText(int row, int column, const QString &text);
    void currentCellChanged(int row, int column);
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    void focusLeft();

protected:
    void applyFont() override;

private:
    void rebuild(bool resetWidths);
    void applyOptions();
    void applyWidths();
    void syncCurrent();
    void titleFontEdited();
    TDataSet *activeDataSet() const;
    bool mayModify() const;

    GridDataLink m_link;
    QPointer<GridView> m_view; // the window may destroy the widget first
    GridModel *m_model = nullptr;
    TFont *m_titleFont;
    TDBGridOptions m_options = defaultOptions();
    bool m_readOnly = false;
    QList<int> m_widths;
    bool m_syncing = false;
    bool m_settingTitleFont = false;
};

namespace ui {
// Makes TDBGrid known to the definition reader.
void registerGridClass();
} // namespace ui

} // namespace mzsf

Q_DECLARE_OPERATORS_FOR_FLAGS(mzsf::TDBGrid::TDBGridOptions)
