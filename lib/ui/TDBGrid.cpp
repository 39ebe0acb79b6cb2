/*
 * Shows the records of a data set in a Qt table and turns cell moves, typing and keys back into
 * data set operations. Values go out through GridModel, which asks TDBGrid for counts and texts,
 * and come back through the delegate and GridModel::setData into beginEdit and setCellText.
 * GridDataLink forwards the data set's notices to the grid, which resets or refreshes the model
 * and then puts the view's current cell on the current record. That cell also drives the data set,
 * so the m_syncing flags of grid and view mark changes made by code, to keep the two from
 * answering each other.
 */
#include "TDBGrid.h"

#include "MessageBox.h"
#include "component/ClassRegistry.h"
#include "component/ErrorHook.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

namespace mzsf {

namespace {
// Qt must never see an exception: failures inside event handling go to the error display.
void showFailure()
{
    // Called from catch blocks only, while the exception is still the current one.
    showCurrentFailure([](std::exception_ptr) {});
}
} // namespace

// Rows and columns as the grid shows them, read straight from the data set's records.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(TDBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    // The counts are taken between begin and end so that the view sees the old shape before and
    // the new one after. A reset also drops the view's current index, which is why callers run
    // syncCurrent afterwards.
    void reset()
    {
        beginResetModel();
        m_rows = m_grid->rowCount();
        m_columns = m_grid->columnCount();
        endResetModel();
    }
    // Values changed; a changed number of rows or columns needs a reset.
    bool refresh()
    {
        // The cached counts are what the view was last told, the grid's are live. If they differ,
        // dataChanged is not enough, because it cannot announce added or removed rows.
        if (m_rows != m_grid->rowCount() || m_columns != m_grid->columnCount()) {
            reset();
            return true;
        }
        if (m_rows > 0 && m_columns > 0)
            emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
        return false;
    }
    // Rows outside the cached range are ignored, so the -1 that indicatorRow gives for a closed
    // grid is harmless here.
    void refreshRow(int row)
    {
        if (row >= 0 && row < m_rows && m_columns > 0)
            emit dataChanged(index(row, 0), index(row, m_columns - 1));
    }

    // Cells have no children in a flat table, so a valid parent has no rows or columns.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_columns; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
        // The editor starts from the same text the cell displays.
        case Qt::EditRole: return m_grid->cellText(index.row(), index.column());
        case Qt::TextAlignmentRole: return QVariant::fromValue(m_grid->cellAlignment(index.column()));
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_grid->columnTitle(section);
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_grid->canEditCell(index.row(), index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        // False tells the delegate's side that nothing was stored; the grid has already shown any
        // failure by then.
        return m_grid->setCellText(index.row(), index.column(), value.toString());
    }

private:
    TDBGrid *m_grid;
    // Counts as last announced to the view. They change only in reset, so that the view never
    // meets a shape it was not told about.
    int m_rows = 0;
    int m_columns = 0;
};

// The indicator column: a mark on the current record (arrow browsing, I-beam editing,
// asterisk inserting), nothing while the grid is closed.
class IndicatorHeader : public QHeaderView {
public:
    IndicatorHeader(TDBGrid *grid, QWidget *parent) : QHeaderView(Qt::Vertical, parent), m_grid(grid)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
    }
    // The table takes only the width from it. The toolkit's own hint measures the sections'
    // titles in bold, as it draws highlighted ones, and so loaded a bold face at start that
    // this grid never draws; the title row below does the same.
    QSize sizeHint() const override { return {TDBGrid::IndicatorWidth, length()}; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        painter->fillRect(rect, palette().button());
        painter->setPen(palette().color(QPalette::Mid));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        // A closed grid reports -1, which no section matches, so no mark is drawn.
        if (logicalIndex == m_grid->indicatorRow()) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette().color(QPalette::ButtonText));
            const QPointF c = QRectF(rect).center();
            const auto state =
                m_grid->dataLink().dataSet() ? m_grid->dataLink().dataSet()->state() : TDataSet::dsInactive;
            if (state == TDataSet::dsEdit) {
                painter->setPen(palette().color(QPalette::ButtonText));
                painter->drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
                painter->drawLine(QPointF(c.x() - 2, c.y() - 4), QPointF(c.x() + 2, c.y() - 4));
                painter->drawLine(QPointF(c.x() - 2, c.y() + 4), QPointF(c.x() + 2, c.y() + 4));
            } else if (state == TDataSet::dsInsert) {
                painter->setPen(palette().color(QPalette::ButtonText));
                painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
            } else {
                // A small triangle pointing right: for a centre of (6, 10) the corners are (4, 6),
                // (8, 10) and (4, 14).
                const QPointF pts[] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
                painter->drawPolygon(pts, 3);
            }
        }
        painter->restore();
    }

private:
    TDBGrid *m_grid;
};

// The title row: its height follows the title font.
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        // Lets columns become as narrow as 4 pixels, which is also the padding that
        // defaultColumnWidth adds to a text.
        setMinimumSectionSize(4);
    }
    // The table takes only the height from it.
    QSize sizeHint() const override { return {length(), fontMetrics().height() + 4}; }
};

// Starts editing in the data set before the editor opens, and writes what was typed when
// the data set asks before a post.
class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(TDBGrid *grid, QObject *parent) : QStyledItemDelegate(parent), m_grid(grid)
    {
        // Once an editor has closed, a later commitOpenEditor must not commit it again.
        connect(this, &QAbstractItemDelegate::closeEditor, this, [this] { m_editor = nullptr; });
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The data set has to be in an editing state before there is an editor to type into.
        // Returning null makes the view open none.
        if (!m_grid->beginEdit(index.row(), index.column()))
            return nullptr;
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_editor = editor;
        return editor;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The current cell is highlighted only while the grid has the focus. The view has
        // already filled a selected cell's row panel with the highlight before asking the
        // delegate, so that fill is covered with the cell's own background here.
        QStyleOptionViewItem opt(option);
        // Four things must hold before the highlight is removed: no dgAlwaysShowSelection, a
        // selected cell, a cell without focus and a view without focus. The option is copied above
        // because the one passed in is const.
        if (!m_grid->options().testFlag(TDBGrid::dgAlwaysShowSelection) && (opt.state & QStyle::State_Selected) &&
            !(opt.state & QStyle::State_HasFocus) && m_grid->view() && !m_grid->view()->hasFocus()) {
            opt.state &= ~QStyle::State_Selected;
            const QPalette::ColorRole role =
                opt.features.testFlag(QStyleOptionViewItem::Alternate) ? QPalette::AlternateBase : QPalette::Base;
            painter->fillRect(opt.rect, opt.palette.brush(opt.palette.currentColorGroup(), role));
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }
    // Compares first, so that closing an older editor does not drop the pointer to a newer one.
    void forget(QWidget *editor)
    {
        if (m_editor == editor)
            m_editor = nullptr;
    }
    void commitOpenEditor()
    {
        // The view answers commitData by having the delegate write the editor's content to the
        // model, which ends in setCellText. The editor stays open.
        if (m_editor)
            emit const_cast<GridDelegate *>(this)->commitData(m_editor);
    }

private:
    TDBGrid *m_grid;
    // Mutable because createEditor is const. The QPointer turns null by itself if the editor is
    // destroyed without being closed first.
    mutable QPointer<QWidget> m_editor;
};

// The table itself: it reports moves of the current cell, keys and loss of focus to the grid,
// which decides what they mean for the data set.
class GridView : public QTableView {
public:
    GridView(TDBGrid *grid, QWidget *host) : QTableView(host), m_grid(grid)
    {
        setHorizontalHeader(new TitleHeader(this));
        setVerticalHeader(new IndicatorHeader(grid, this));
        m_delegate = new GridDelegate(grid, this);
        setItemDelegate(m_delegate);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectItems);
        // Moving to a cell does not open an editor; typing, the platform's edit key or a double
        // click does.
        setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::DoubleClicked);
        setWordWrap(false);
        setCornerButtonEnabled(false);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Row height is computed from the font in rebuild; a larger minimum could override it for
        // small fonts.
        verticalHeader()->setMinimumSectionSize(1);
    }

    GridDelegate *delegate() const { return m_delegate; }
    // True while code, not the user, moves the current cell; currentChanged then leaves the data
    // set alone.
    bool m_syncing = false;

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        // Forgotten before the base class disposes of the editor, so that a request to commit
        // cannot reach one that is closing.
        m_delegate->forget(editor);
        QTableView::closeEditor(editor, hint);
    }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QTableView::currentChanged(current, previous);
        // The header draws its mark from the data set's state, so it is repainted whenever the
        // current cell moves.
        verticalHeader()->viewport()->update();
        if (!m_syncing && current.isValid())
            m_grid->currentCellChanged(current.row(), current.column());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Checked before the grid's own keys and the table's handling, which would wrap round from
        // the last cell to the first.
        if (leavesByTab(event)) {
            event->accept();
            // Calls QWidget's version on purpose: the item view's override would turn the Tab into
            // cell navigation again. Backtab, or Tab with Shift, passes false and goes backwards.
            QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
            return;
        }
        if (m_grid->handleKey(event->key(), event->modifiers())) {
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        // After the base class has run, the widget that now has the focus decides: an editor is a
        // child of this view, so opening one does not count as leaving. A popup menu does not
        // either.
        QTableView::focusOutEvent(event);
        // The editor taking the focus is not leaving the grid.
        if (event->reason() != Qt::PopupFocusReason &&
            !(QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget())))
            m_grid->focusLeft();
    }

private:
    // Tab goes from cell to cell, but not round again: past the last cell (before the first
    // with Shift) it goes on to the next control, and Ctrl+Tab leaves from any cell, so that
    // the keyboard always reaches the window's buttons.
    bool leavesByTab(const QKeyEvent *event) const
    {
        // With 3 rows and 2 columns, Tab in cell (2, 1) leaves, while in (1, 1) it goes on to (2,
        // 0). With Shift only (0, 0) leaves. Without a current cell Tab leaves at once.
        if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
            return false;
        if (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
            return false;
        if (event->modifiers() & Qt::ControlModifier)
            return true;
        const QModelIndex current = currentIndex();
        const int rows = model() ? model()->rowCount() : 0;
        const int columns = model() ? model()->columnCount() : 0;
        if (!current.isValid() || rows == 0 || columns == 0)
            return true;
        const bool backwards = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        return backwards ? current.row() == 0 && current.column() == 0
                         : current.row() == rows - 1 && current.column() == columns - 1;
    }

    TDBGrid *m_grid;
    GridDelegate *m_delegate;
};

void GridDataLink::activeChanged()
{
    m_grid->linkActiveChanged();
}
void GridDataLink::dataSetChanged()
{
    m_grid->linkDataChanged();
}
void GridDataLink::dataSetScrolled(int)
{
    m_grid->linkScrolled();
}
void GridDataLink::recordChanged(int fieldIndex)
{
    m_grid->linkRecordChanged(fieldIndex);
}
void GridDataLink::editingChanged()
{
    m_grid->linkEditingChanged();
}
void GridDataLink::layoutChanged()
{
    // A changed field layout is handled like a fresh open: columns are rebuilt with their default
    // widths.
    m_grid->linkActiveChanged();
}
void GridDataLink::updateData()
{
    m_grid->linkUpdateData();
}

TDBGrid::TDBGrid(TComponent *owner) : TControl(owner), m_link(this), m_titleFont(new TFont(this))
{
    // Made inside the owner's window when there is one: the view's headers measure their font
    // while they are made, and the window's font is the one the grid shows, so the toolkit's
    // default font is not loaded just for that. The view moves to its parent control later.
    auto *ownerControl = qobject_cast<TControl *>(owner);
    m_view = new GridView(this, ownerControl ? ownerControl->clientWidget() : nullptr);
    // For screen readers; the cells and column titles come from the view itself.
    m_view->setAccessibleName(QStringLiteral("数据表格"));
    m_view->setAccessibleDescription(QStringLiteral("方向键在单元格间移动; Tab 到下一个单元格, Ctrl+Tab 离开表格"));
    m_model = new GridModel(this);
    m_view->setModel(m_model);
    connect(m_titleFont, &TFont::changed, this, &TDBGrid::titleFontEdited);
    // Records widths the user drags. Resizes made by rebuild and linkDataChanged happen with
    // m_syncing set and are skipped, since the header also reports passing sizes during a reset.
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index, int, int size) {
        if (!m_syncing && index >= 0 && index < m_widths.size())
            m_widths[index] = size;
    });
    setBounds(0, 0, 320, 120);
    // The model must be in place by now: handing over the widget applies the current settings, and
    // applyFont leads to rebuild, which uses the model.
    setWidget(m_view);
    applyOptions();
    rebuild(true);
}

TDBGrid::~TDBGrid()
{
    // Detached in the destructor body, while the grid's members still exist for anything the link
    // calls back.
    m_link.setDataSource(nullptr);
}

QTableView *TDBGrid::view() const
{
    return m_view.data();
}

void TDBGrid::setDataSource(TDataSource *source)
{
    // Setting the same source again must not reach rebuild, which would throw away the widths the
    // user dragged.
    if (source == m_link.dataSource())
        return;
    // The free notification moves along with the link, so the grid is registered with its present
    // source and no longer with the former one.
    if (m_link.dataSource())
        removeFreeNotification(m_link.dataSource());
    m_link.setDataSource(source);
    if (source)
        source->freeNotification(this);
    rebuild(true);
}

void TDBGrid::setOptions(TDBGridOptions options)
{
    m_options = options;
    applyOptions();
    // Options take part in the sizes: dgTitles in the default column widths, dgRowLines in the row
    // height.
    rebuild(true);
}

void TDBGrid::applyOptions()
{
    if (!m_view)
        return;
    m_view->horizontalHeader()->setVisible(m_options.testFlag(dgTitles));
    m_view->verticalHeader()->setVisible(m_options.testFlag(dgIndicator));
    // QTableView has a single switch for its lines, so either option shows both the column and the
    // row lines.
    m_view->setShowGrid(m_options.testFlag(dgColLines) || m_options.testFlag(dgRowLines));
    m_view->horizontalHeader()->setSectionResizeMode(m_options.testFlag(dgColumnResize) ? QHeaderView::Interactive
                                                                                        : QHeaderView::Fixed);
    m_view->setTabKeyNavigation(m_options.testFlag(dgTabs));
    m_view->setSelectionBehavior(m_options.testFlag(dgRowSelect) ? QAbstractItemView::SelectRows
                                                                 : QAbstractItemView::SelectItems);
}

void TDBGrid::applyFont()
{
    TControl::applyFont();
    // The assignment makes titleFontEdited run through the changed signal. The flag tells it that
    // this is no edit by the user; otherwise it would turn ParentFont off. Equal fonts are left
    // alone.
    if (parentFont() && m_titleFont && !(*m_titleFont == *font())) {
        // With the parent's font the titles take it too.
        m_settingTitleFont = true;
        m_titleFont->assign(*font());
        m_settingTitleFont = false;
    }
    if (m_view) {
        m_view->horizontalHeader()->setFont(fontToQFont(*m_titleFont));
        rebuild(true);
    }
}

void TDBGrid::titleFontEdited()
{
    // A title font of its own ends following the parent's font, except while loading.
    if (!m_settingTitleFont && !isLoading() && parentFont())
        setParentFont(false);
    if (m_view) {
        m_view->horizontalHeader()->setFont(fontToQFont(*m_titleFont));
        rebuild(true);
    }
}

void TDBGrid::scaleFonts(int multiplier, int divider)
{
    TControl::scaleFonts(multiplier, divider);
    // While the parent's font is followed, applyFont copies it to the titles, so scaling here as
    // well would scale twice. Negative heights round away from zero: -11 * 144 / 96 is -16.5 and
    // becomes -17.
    if (!parentFont())
        m_titleFont->setHeight(mulDiv(m_titleFont->height(), multiplier, divider));
}

TDataSet *TDBGrid::activeDataSet() const
{
    // Null unless the link is active, so that the methods below need a single test for a closed
    // grid.
    return m_link.active() ? m_link.dataSet() : nullptr;
}

int TDBGrid::columnCount() const
{
    TDataSet *ds = activeDataSet();
    // At least one column, also when closed or without fields, so the view always has a cell that
    // can be current. syncCurrent relies on this for its clamp.
    return ds && ds->fieldCount() > 0 ? ds->fieldCount() : 1;
}

int TDBGrid::rowCount() const
{
    TDataSet *ds = activeDataSet();
    // An empty data set still gets one blank row, which carries the indicator and gives the cursor
    // a place.
    return ds && ds->recordCount() > 0 ? ds->recordCount() : 1;
}

TField *TDBGrid::columnField(int column) const
{
    TDataSet *ds = activeDataSet();
    return ds ? ds->field(column) : nullptr;
}

QString TDBGrid::columnTitle(int column) const
{
    TField *f = columnField(column);
    return f ? f->displayLabel() : QString();
}

int TDBGrid::defaultColumnWidth(int column) const
{
    TField *f = columnField(column);
    if (!f)
        return DefaultColumnWidth;
    const QFontMetrics data(fontToQFont(*font()));
    // Room for displayWidth digits plus 4 pixels, widened to fit the title if titles are shown.
    // With a display width of 10 and 7 pixels to a digit this is 74; a title 90 pixels wide makes
    // it 94.
    int w = f->displayWidth() * data.horizontalAdvance(QLatin1Char('0')) + 4;
    if (m_options.testFlag(dgTitles)) {
        const QFontMetrics title(fontToQFont(*m_titleFont));
        w = std::max(w, title.horizontalAdvance(f->displayLabel()) + 4);
    }
    return w;
}

int TDBGrid::columnWidth(int column) const
{
    if (!m_view)
        return 0;
    return m_view->horizontalHeader()->sectionSize(column);
}

QString TDBGrid::cellText(int row, int column) const
{
    TField *f = columnField(column);
    if (!f)
        return {};
    // The row is a record index and the column a field index. Reading by index does not move the
    // data set's cursor, so painting has no effect on it.
    return f->displayTextOf(f->dataSet()->recordValue(row, column));
}

Qt::Alignment TDBGrid::cellAlignment(int column) const
{
    Qt::Alignment a = Qt::AlignVCenter;
    TField *f = columnField(column);
    switch (f ? f->alignment() : TField::taLeftJustify) {
    case TField::taRightJustify: return a | Qt::AlignRight;
    case TField::taCenter: return a | Qt::AlignHCenter;
    default: return a | Qt::AlignLeft;
    }
}

int TDBGrid::indicatorRow() const
{
    TDataSet *ds = activeDataSet();
    if (!ds)
        return -1;
    // -1 when closed, 0 on the placeholder row of an empty data set, otherwise the current
    // record's index.
    return ds->isEmpty() ? 0 : ds->currentIndex();
}

int TDBGrid::currentRow() const
{
    return m_view ? m_view->currentIndex().row() : -1;
}

int TDBGrid::currentColumn() const
{
    return m_view ? m_view->currentIndex().column() : -1;
}

bool TDBGrid::mayModify() const
{
    TDataSet *ds = activeDataSet();
    // What the grid itself allows; canEditCell adds the conditions of the field and the row.
    return ds && !m_readOnly && m_options.testFlag(dgEditing) && ds->canModify();
}

bool TDBGrid::canEditCell(int row, int column) const
{
    if (!mayModify())
        return false;
    TField *f = columnField(column);
    if (!f || f->readOnly())
        return false;
    TDataSet *ds = f->dataSet();
    // Editing always acts on the data set's current record, so cells of other rows are refused
    // until the cursor is there.
    if (row != indicatorRow() || ds != m_link.dataSet())
        return false;
    // Typing starts editing only where the data source allows it.
    return m_link.editing() || !dataSource() || dataSource()->autoEdit();
}

bool TDBGrid::beginEdit(int row, int column)
{
    // Asked again here because the data set's state may have changed since the view read the
    // cell's flags.
    if (!canEditCell(row, column))
        return false;
    try {
        return const_cast<GridDataLink &>(m_link).edit();
    } catch (...) {
        showFailure();
        return false;
    }
}

bool TDBGrid::setCellText(int row, int column, const QString &text)
{
    TField *f = columnField(column);
    // The field writes to the current record whatever row is given, so a commit for another row
    // must be refused or it would land in the wrong record.
    if (!f || row != indicatorRow() || !m_link.editing())
        return false;
    // Unchanged text counts as stored, without writing to the field.
    if (text == f->asString())
        return true;
    try {
        f->setAsString(text);
        return true;
    } catch (...) {
        showFailure();
        return false;
    }
}

void TDBGrid::rebuild(bool resetWidths)
{
    if (!m_view)
        return;
    // The grid's flag keeps the resizes below out of m_widths, the view's flag keeps the reset
    // from moving the data set.
    m_syncing = true;
    m_view->m_syncing = true;
    const QList<int> kept = m_widths;
    m_model->reset();
    const QFontMetrics fm(fontToQFont(*font()));
    // Font height plus 3 pixels, and one more for the row line: a height of 13 gives rows of 16,
    // or 17 with dgRowLines.
    m_view->verticalHeader()->setDefaultSectionSize(fm.height() + 3 + (m_options.testFlag(dgRowLines) ? 1 : 0));
    m_widths.clear();
    const int n = columnCount();
    // If widths are kept, columns beyond the old ones get their default: kept widths 50 and 80
    // with three columns give 50, 80 and the third column's default.
    for (int i = 0; i < n; ++i)
        m_widths.append(!resetWidths && i < kept.size() ? kept[i] : defaultColumnWidth(i));
    applyWidths();
    m_view->m_syncing = false;
    m_syncing = false;
    // Runs after the flags are cleared, because it sets and clears the view's flag itself and
    // would end the guarded stretch early.
    syncCurrent();
}

void TDBGrid::applyWidths()
{
    // Callers set m_syncing first; each resize is reported back to the handler that records
    // dragged widths.
    for (int i = 0; i < m_widths.size(); ++i)
        m_view->horizontalHeader()->resizeSection(i, m_widths[i]);
}

void TDBGrid::syncCurrent()
{
    // A closed grid has indicator row -1, which becomes the placeholder row 0. The column is kept
    // where possible: column 5 becomes 2 if only three columns are left.
    const int row = std::max(0, indicatorRow());
    int column = m_view->currentIndex().isValid() ? m_view->currentIndex().column() : 0;
    column = std::clamp(column, 0, columnCount() - 1);
    const QModelIndex idx = m_model->index(row, column);
    m_view->m_syncing = true;
    if (m_view->currentIndex() != idx)
        m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(idx);
    m_view->m_syncing = false;
    // The mark may change even if the current cell does not, for instance when a record is
    // inserted at the same index.
    m_view->verticalHeader()->viewport()->update();
}

void TDBGrid::linkActiveChanged()
{
    // Columns follow the fields of every open, with their default widths.
    rebuild(true);
}

void TDBGrid::linkDataChanged()
{
    if (!m_view)
        return;
    m_syncing = true;
    m_view->m_syncing = true;
    if (m_model->refresh())
        applyWidths(); // a reset forgets the widths, also those the user dragged
    m_view->m_syncing = false;
    m_syncing = false;
    syncCurrent();
}

void TDBGrid::linkScrolled()
{
    if (m_view)
        syncCurrent();
}

void TDBGrid::linkRecordChanged(int)
{
    // Refreshes the whole row whichever field changed.
    m_model->refreshRow(indicatorRow());
}

void TDBGrid::linkEditingChanged()
{
    if (!m_view)
        return;
    m_view->verticalHeader()->viewport()->update();
    m_model->refreshRow(indicatorRow());
}

void TDBGrid::linkUpdateData()
{
    // The data set wants pending input before a post, so text still in an open editor is written
    // to its field now.
    if (m_view)
        m_view->delegate()->commitOpenEditor();
}

void TDBGrid::currentCellChanged(int row, int column)
{
    TDataSet *ds = activeDataSet();
    if (!ds || ds->isEmpty())
        return;
    try {
        // Works from the row passed in, not from the view, whose current cell may move while the
        // data set sends its notices. Example: a new record at index 2 is left by clicking row 4;
        // after the cancel that record has index 3.
        int target = row;
        // Leaving an untouched new record drops it; the rows below it move up by one.
        if (ds->state() == TDataSet::dsInsert && !ds->modified() && row != ds->currentIndex()) {
            const int insertedAt = ds->currentIndex();
            ds->cancel();
            if (target > insertedAt)
                --target;
        }
        const int distance = target - ds->currentIndex();
        // A move within the same row gives distance 0 and leaves the data set alone, so changing
        // columns does not end an edit.
        if (distance != 0)
            ds->moveBy(distance);
    } catch (...) {
        showFailure();
    }
    // Back on the record the cursor is really on (a refused post keeps it where it was).
    if (m_view && m_view->currentIndex().row() != indicatorRow())
        syncCurrent();
}

void TDBGrid::selectCell(int row, int column)
{
    if (!m_view)
        return;
    const QModelIndex idx = m_model->index(row, column);
    // Not guarded by m_syncing, so the data set follows to the chosen row through
    // currentCellChanged. Cells out of range give an invalid index and are ignored.
    if (idx.isValid())
        m_view->setCurrentIndex(idx);
}

void TDBGrid::deleteRecordWithConfirmation()
{
    TDataSet *ds = activeDataSet();
    // Checked before asking, so that the user is not asked about a deletion that cannot happen.
    // Unlike mayModify this does not consult dgEditing.
    if (!ds || m_readOnly || ds->isEmpty() || !ds->canModify())
        return;
    if (m_options.testFlag(dgConfirmDelete)) {
        MessageBoxRequest box;
        box.caption = QStringLiteral("Confirm");
        box.text = QStringLiteral("Delete record?");
        box.icon = QMessageBox::Question;
        box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        box.defaultButton = QMessageBox::Ok;
        if (showMessageBox(box) != QMessageBox::Ok)
            return;
    }
    try {
        ds->deleteRecord();
    } catch (...) {
        showFailure();
    }
}

// True means the key is used up; false hands it on to the table, which then moves, edits or
// ignores it as usual.
bool TDBGrid::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    TDataSet *ds = activeDataSet();
    if (!ds)
        return false;
    try {
        switch (key) {
        case Qt::Key_Escape:
            if (m_link.editing()) {
                ds->cancel();
                return true;
            }
            return false;
        case Qt::Key_Insert:
            if (mayModify() && modifiers == Qt::NoModifier) {
                ds->insert();
                return true;
            }
            return false;
        case Qt::Key_Delete:
            if (modifiers & Qt::ControlModifier) {
                deleteRecordWithConfirmation();
                // Used up even if the user declines or nothing can be deleted, so the table does
                // not see the key as well.
                return true;
            }
            return false;
        case Qt::Key_Down:
            // Down on the last record starts a new one, unless that is an untouched new one.
            if (modifiers == Qt::NoModifier && mayModify() && !ds->isEmpty() &&
                ds->currentIndex() == ds->recordCount() - 1) {
                // Used up without effect; a second Down would otherwise pile up empty records.
                if (ds->state() == TDataSet::dsInsert && !ds->modified())
                    return true;
                ds->append();
                return true;
            }
            return false;
        default: return false;
        }
    } catch (...) {
        showFailure();
        // The key was meant for the grid and its failure has been shown, so the table must not act
        // on it too.
        return true;
    }
}

void TDBGrid::focusLeft()
{
    TDataSet *ds = activeDataSet();
    // Only a new record that nobody has typed into is dropped; a modified one or an edit in
    // progress stays open when the focus leaves.
    if (ds && m_options.testFlag(dgCancelOnExit) && ds->state() == TDataSet::dsInsert && !ds->modified()) {
        try {
            ds->cancel();
        } catch (...) {
            showFailure();
        }
    }
}

namespace ui {
// Has to run before the class can be found in the registry by this name.
void registerGridClass()
{
    ClassRegistry::add<TDBGrid>(QStringLiteral("TDBGrid"));
}
} // namespace ui

} // namespace mzsf
