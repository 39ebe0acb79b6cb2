#pragma once

// Report objects beyond the plain views: two-dimensional codes, tables of memo
// cells and rich text.

#include "reporting/ReportObjects.h"

namespace mzsf::reporting {

// Settings of a two-dimensional code. Encoding is kept as written: its values
// differ by symbology (qrAuto, qrNumeric, dmAuto...); one that names the
// numeric or alphanumeric set refuses a value outside it.
class TfrxBarcode2DProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Encoding READ encoding WRITE setEncoding)
    Q_PROPERTY(int QuietZone READ quietZone WRITE setQuietZone)
    Q_PROPERTY(ErrorLevels ErrorLevels READ errorLevels WRITE setErrorLevels)
    Q_PROPERTY(int PixelSize READ pixelSize WRITE setPixelSize)
public:
    enum ErrorLevels { ecL, ecM, ecQ, ecH };
    Q_ENUM(ErrorLevels)
    explicit TfrxBarcode2DProperties(QObject *parent = nullptr) : QObject(parent) {}
    QString encoding() const { return m_encoding; }
    void setEncoding(const QString &v) { m_encoding = v; }
    // Modules of blank margin round the symbol.
    int quietZone() const { return m_quietZone; }
    void setQuietZone(int v) { m_quietZone = v; }
    ErrorLevels errorLevels() const { return m_levels; }
    void setErrorLevels(ErrorLevels v) { m_levels = v; }
    // Report units a module takes; a symbol larger than its box is made smaller
    // to fit.
    int pixelSize() const { return m_pixelSize; }
    void setPixelSize(int v) { m_pixelSize = v; }

private:
    QString m_encoding = QStringLiteral("qrAuto");
    int m_quietZone = 0;
    ErrorLevels m_levels = ecL;
    int m_pixelSize = 4;
};

// A QR Code, Data Matrix, PDF417 or Aztec symbol of the object's value, drawn
// as filled boxes from its top left corner, its text below it when shown.
class TfrxBarcode2DView : public TfrxValueView {
    Q_OBJECT
    Q_PROPERTY(BarType BarType READ barType WRITE setBarType)
    Q_PROPERTY(mzsf::reporting::TfrxBarcode2DProperties *BarProperties READ barProperties)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool ShowText READ showText WRITE setShowText)
    Q_PROPERTY(int Rotation READ rotation WRITE setRotation)
    Q_PROPERTY(double Zoom READ zoom WRITE setZoom)
    Q_PROPERTY(mzsf::TFont *Font READ font)
public:
    enum BarType { bcCodeQR, bcCodeDataMatrix, bcCodePDF417, bcCodeAztec };
    Q_ENUM(BarType)
    explicit TfrxBarcode2DView(TComponent *owner = nullptr);
    BarType barType() const { return m_type; }
    void setBarType(BarType v) { m_type = v; }
    TfrxBarcode2DProperties *barProperties() const { return m_props; }
    QString text() const { return m_text; }
    void setText(const QString &v) { m_text = v; }
    bool showText() const { return m_showText; }
    void setShowText(bool v) { m_showText = v; }
    // Degrees counter-clockwise, in quarter turns.
    int rotation() const { return m_rotation; }
    void setRotation(int v) { m_rotation = v; }
    double zoom() const { return m_zoom; }
    void setZoom(double v) { m_zoom = v; }
    TFont *font() const { return m_font; }

private:
    BarType m_type = bcCodeQR;
    TfrxBarcode2DProperties *m_props;
    QString m_text = QStringLiteral("12345678");
    bool m_showText = true;
    int m_rotation = 0;
    double m_zoom = 1;
    TFont *m_font;
};

// The same object under the name some definitions give a QR code.
class TfrxQRCodeView : public TfrxBarcode2DView {
    Q_OBJECT
public:
    explicit TfrxQRCodeView(TComponent *owner = nullptr) : TfrxBarcode2DView(owner) {}
};

class TfrxTableCell;

// A column of a table; with AutoSize as wide as the widest text of its cells alone, within
// MinWidth and MaxWidth when they are set.
class TfrxTableColumn : public TfrxComponent {
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(double MinWidth READ minWidth WRITE setMinWidth)
    Q_PROPERTY(double MaxWidth READ maxWidth WRITE setMaxWidth)
public:
    explicit TfrxTableColumn(TComponent *owner = nullptr) : TfrxComponent(owner) {}
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool v) { m_autoSize = v; }
    double minWidth() const { return m_min; }
    void setMinWidth(double v) { m_min = v; }
    double maxWidth() const { return m_max; }
    void setMaxWidth(double v) { m_max = v; }
    bool acceptsChild(const TfrxComponent *) const override { return false; }

private:
    bool m_autoSize = false;
    double m_min = 0, m_max = 0;
};

// A row of cells, one a column in the columns' order; with AutoSize it grows to
// the tallest text of its cells.
class TfrxTableRow : public TfrxComponent {
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(double MinHeight READ minHeight WRITE setMinHeight)
    Q_PROPERTY(double MaxHeight READ maxHeight WRITE setMaxHeight)
public:
    explicit TfrxTableRow(TComponent *owner = nullptr) : TfrxComponent(owner) {}
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool v) { m_autoSize = v; }
    double minHeight() const { return m_min; }
    void setMinHeight(double v) { m_min = v; }
    double maxHeight() const { return m_max; }
    void setMaxHeight(double v) { m_max = v; }
    bool acceptsChild(const TfrxComponent *child) const override;

private:
    bool m_autoSize = false;
    double m_min = 0, m_max = 0;
};

// A memo that takes the place of its column and row, or of several with ColSpan
// and RowSpan; the cells it covers do not print.
class TfrxTableCell : public TfrxMemoView {
    Q_OBJECT
    Q_PROPERTY(int ColSpan READ colSpan WRITE setColSpan)
    Q_PROPERTY(int RowSpan READ rowSpan WRITE setRowSpan)
public:
    explicit TfrxTableCell(TComponent *owner = nullptr) : TfrxMemoView(owner) {}
    int colSpan() const { return m_colSpan; }
    void setColSpan(int v) { m_colSpan = v; }
    int rowSpan() const { return m_rowSpan; }
    void setRowSpan(int v) { m_rowSpan = v; }

private:
    int m_colSpan = 1, m_rowSpan = 1;
};

// Columns and rows in definition order; the table is as wide and as high as
// they are.
class TfrxTableObject : public TfrxView {
    Q_OBJECT
public:
    explicit TfrxTableObject(TComponent *owner = nullptr) : TfrxView(owner) {}
    bool acceptsChild(const TfrxComponent *child) const override;
    QList<TfrxTableColumn *> columns() const;
    QList<TfrxTableRow *> rows() const;
};

// Rich text: RTF kept in RichEdit, or in PropData (hex of the stored binary
// property RichEdit) as older definitions write it. Paragraphs, their
// alignment, and runs of their face, size, colour, bold, italic and underline
// print; [expressions] in the text are replaced by their values.
class TfrxRichView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(QString RichEdit READ richEdit WRITE setRichEdit)
    Q_PROPERTY(QString PropData READ propData WRITE setPropData)
    Q_PROPERTY(double GapX READ gapX WRITE setGapX)
    Q_PROPERTY(double GapY READ gapY WRITE setGapY)
    Q_PROPERTY(StretchMode StretchMode READ stretchMode WRITE setStretchMode)
    Q_PROPERTY(bool AllowExpressions READ allowExpressions WRITE setAllowExpressions)
public:
    enum StretchMode { smDontStretch, smActualHeight, smMaxHeight };
    Q_ENUM(StretchMode)
    explicit TfrxRichView(TComponent *owner = nullptr) : TfrxView(owner) {}
    QString richEdit() const { return m_rich; }
    void setRichEdit(const QString &v) { m_rich = v; }
    QString propData() const { return m_propData; }
    void setPropData(const QString &v) { m_propData = v; }
    double gapX() const { return m_gapX; }
    void setGapX(double v) { m_gapX = v; }
    double gapY() const { return m_gapY; }
    void setGapY(double v) { m_gapY = v; }
    StretchMode stretchMode() const { return m_stretch; }
    void setStretchMode(StretchMode v) { m_stretch = v; }
    bool allowExpressions() const { return m_allowExpr; }
    void setAllowExpressions(bool v) { m_allowExpr = v; }
    // The RTF bytes the object holds, from whichever setting holds them.
    QByteArray rtf() const;

private:
    QString m_rich, m_propData;
    double m_gapX = 2, m_gapY = 1;
    StretchMode m_stretch = smDontStretch;
    bool m_allowExpr = true;
};

} // namespace mzsf::reporting
