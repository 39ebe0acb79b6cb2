#pragma once

// The objects a report definition is made of: pages, bands and views. Every object is
// owned by its report component (names are unique within the report) and sits in a parent
// object (page in report, band in page, view in band or page).

#include "component/Persistent.h"
#include "component/StoredSettings.h"
#include "component/TComponent.h"
#include "reporting/PaperGeometry.h"
#include "reporting/TfrxDataSet.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace mzsf::reporting {

class TfrxReport;
class TfrxDataSet;
class TfrxChild;

// Base of every report object.
class TfrxComponent : public TComponent {
    Q_OBJECT
    Q_PROPERTY(double Left READ left WRITE setLeft)
    Q_PROPERTY(double Top READ top WRITE setTop)
    Q_PROPERTY(double Width READ width WRITE setWidth)
    Q_PROPERTY(double Height READ height WRITE setHeight)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible)

public:
    explicit TfrxComponent(TComponent *owner = nullptr);
    ~TfrxComponent() override;

    double left() const { return m_left; }
    void setLeft(double v) { m_left = v; }
    double top() const { return m_top; }
    void setTop(double v) { m_top = v; }
    double width() const { return m_width; }
    void setWidth(double v) { m_width = v; }
    double height() const { return m_height; }
    void setHeight(double v) { m_height = v; }
    bool visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }

    TfrxComponent *parentObject() const { return m_parent; }
    const QList<TfrxComponent *> &objects() const { return m_objects; }
    void setParentObject(TfrxComponent *parent);
    // Place among the parent's objects; later ones are built and painted over earlier ones.
    int indexInParent() const;
    void setIndexInParent(int index);
    // The report that owns this object, if any.
    TfrxReport *report() const;

    // Objects nested in a report object belong to the report, not to the window.
    TComponent *childOwner() override;
    void insertChild(TComponent *child) override;
    // Whether `child` may be placed inside this object.
    virtual bool acceptsChild(const TfrxComponent *child) const;
    // A value given by name before printing, as an application sets a dialog control's;
    // false for an object that takes none.
    virtual bool takeValue(const QString &text) { return false; }

private:
    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    bool m_visible = true;
    TfrxComponent *m_parent = nullptr;
    QList<TfrxComponent *> m_objects;
};

// Frame of a view: which sides are drawn, and how.
class TfrxFrame : public QObject {
    Q_OBJECT
    Q_PROPERTY(FrameTypes Typ READ typ WRITE setTyp)
    Q_PROPERTY(double Width READ width WRITE setWidth)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(FrameStyle Style READ style WRITE setStyle)
    Q_PROPERTY(bool DropShadow READ dropShadow WRITE setDropShadow)

public:
    enum FrameType { ftLeft = 1, ftRight = 2, ftTop = 4, ftBottom = 8 };
    Q_DECLARE_FLAGS(FrameTypes, FrameType)
    Q_FLAG(FrameTypes)
    enum FrameStyle { fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble };
    Q_ENUM(FrameStyle)

    explicit TfrxFrame(QObject *parent = nullptr) : QObject(parent) {}

    FrameTypes typ() const { return m_typ; }
    void setTyp(FrameTypes v) { m_typ = v; }
    double width() const { return m_width; }
    void setWidth(double v) { m_width = v; }
    int color() const { return m_color; }
    void setColor(int v) { m_color = v; }
    FrameStyle style() const { return m_style; }
    void setStyle(FrameStyle v) { m_style = v; }
    bool dropShadow() const { return m_shadow; }
    void setDropShadow(bool v) { m_shadow = v; }
    void assign(const TfrxFrame &o) { assignSettings(*this, o); }

private:
    FrameTypes m_typ;
    double m_width = 1;
    int m_color = 0;
    FrameStyle m_style = fsSolid;
    bool m_shadow = false;
};

// A fill as newer definitions store it: a brush of a background and a hatch colour.
class TfrxBrushFill : public QObject {
    Q_OBJECT
    Q_PROPERTY(int BackColor READ backColor WRITE setBackColor)
    Q_PROPERTY(int ForeColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(BrushStyle Style READ style WRITE setStyle)

public:
    enum BrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
    Q_ENUM(BrushStyle)

    explicit TfrxBrushFill(QObject *parent = nullptr) : QObject(parent) {}
    int backColor() const { return m_back; }
    void setBackColor(int v) { m_back = v; }
    int foreColor() const { return m_fore; }
    void setForeColor(int v) { m_fore = v; }
    BrushStyle style() const { return m_style; }
    void setStyle(BrushStyle v) { m_style = v; }

private:
    int m_back = 536870911; // clNone
    int m_fore = 0;
    BrushStyle m_style = bsSolid;
};

// How a memo turns a value into text.
class TfrxFormat : public QObject {
    Q_OBJECT
    Q_PROPERTY(FormatKind Kind READ kind WRITE setKind)
    Q_PROPERTY(QString FormatStr READ formatStr WRITE setFormatStr)
    Q_PROPERTY(QString DecimalSeparator READ decimalSeparator WRITE setDecimalSeparator)
    Q_PROPERTY(QString ThousandSeparator READ thousandSeparator WRITE setThousandSeparator)

public:
    enum FormatKind { fkText, fkNumeric, fkDateTime, fkBoolean };
    Q_ENUM(FormatKind)

    Q_INVOKABLE explicit TfrxFormat(QObject *parent = nullptr) : QObject(parent) {}
    FormatKind kind() const { return m_kind; }
    void setKind(FormatKind v) { m_kind = v; }
    const QString &formatStr() const { return m_format; }
    void setFormatStr(const QString &v) { m_format = v; }
    QString decimalSeparator() const { return m_sep; }
    void setDecimalSeparator(const QString &v) { m_sep = v; }
    QString thousandSeparator() const { return m_thousands; }
    void setThousandSeparator(const QString &v) { m_thousands = v; }
    void assign(const TfrxFormat &o) { assignSettings(*this, o); }

private:
    FormatKind m_kind = fkText;
    QString m_format;
    QString m_sep, m_thousands;
};

class TfrxView;

// A view's fill as newer definitions write it (Fill.*), read by its FillType: a brush (the
// back colour, which is the view's Color, with a hatch of the fore colour over it), a gradient
// from the start to the end colour, or glass (a colour whose upper half is lighter by Blend,
// optionally hatched).
class TfrxFill : public QObject {
    Q_OBJECT
    Q_PROPERTY(int BackColor READ backColor WRITE setBackColor STORED false)
    Q_PROPERTY(int ForeColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(BrushStyle Style READ style WRITE setStyle)
    Q_PROPERTY(GradientStyle GradientStyle READ gradientStyle WRITE setGradientStyle)
    Q_PROPERTY(int StartColor READ startColor WRITE setStartColor)
    Q_PROPERTY(int EndColor READ endColor WRITE setEndColor)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(double Blend READ blend WRITE setBlend)
    Q_PROPERTY(bool Hatch READ hatch WRITE setHatch)

public:
    enum BrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
    Q_ENUM(BrushStyle)
    enum GradientStyle { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
    Q_ENUM(GradientStyle)

    explicit TfrxFill(TfrxView *view);
    int backColor() const;
    void setBackColor(int v);
    int foreColor() const { return m_fore; }
    void setForeColor(int v) { m_fore = v; }
    BrushStyle style() const { return m_style; }
    void setStyle(BrushStyle v) { m_style = v; }
    GradientStyle gradientStyle() const { return m_gradient; }
    void setGradientStyle(GradientStyle v) { m_gradient = v; }
    int startColor() const { return m_start; }
    void setStartColor(int v) { m_start = v; }
    int endColor() const { return m_end; }
    void setEndColor(int v) { m_end = v; }
    int color() const { return m_color; }
    void setColor(int v) { m_color = v; }
    double blend() const { return m_blend; }
    void setBlend(double v) { m_blend = v; }
    bool hatch() const { return m_hatch; }
    void setHatch(bool v) { m_hatch = v; }

private:
    TfrxView *m_view;
    int m_fore = 0;
    BrushStyle m_style = bsSolid;
    GradientStyle m_gradient = gsHorizontal;
    int m_start = 0xFFFFFF, m_end = 0;
    int m_color = 0xFFFFFF;
    double m_blend = 0.3;
    bool m_hatch = false;
};

// Something that prints: a frame, a fill colour, and optionally a dataset field.
class TfrxView : public TfrxComponent {
    Q_OBJECT
    Q_PROPERTY(TfrxFrame *Frame READ frame)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(mzsf::reporting::TfrxDataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(QString DataSetName READ dataSetName WRITE setDataSetName)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(QString OnBeforePrint READ onBeforePrint WRITE setOnBeforePrint)
    Q_PROPERTY(QString OnAfterPrint READ onAfterPrint WRITE setOnAfterPrint)
    Q_PROPERTY(bool Printable READ printable WRITE setPrintable)
    Q_PROPERTY(ShiftMode ShiftMode READ shiftMode WRITE setShiftMode)
    Q_PROPERTY(Align Align READ align WRITE setAlign)
    Q_PROPERTY(QString TagStr READ tagStr WRITE setTagStr)
    Q_PROPERTY(QString Style READ style WRITE setStyle)
    Q_PROPERTY(mzsf::reporting::TfrxFill *Fill READ fill)
    Q_PROPERTY(FillType FillType READ fillType WRITE setFillType)
    Q_PROPERTY(QString MirrorMode READ mirrorMode WRITE setMirrorMode)
    Q_PROPERTY(QString OnAfterData READ onAfterData WRITE setOnAfterData)

public:
    enum FillType { ftBrush, ftGradient, ftGlass };
    Q_ENUM(FillType)
    // In a stretched band, how a view moves when views above it grow: by as much as they
    // grew (smAlways), only out of the way of a grown view that reaches into it
    // (smWhenOverlapped), or not at all.
    enum ShiftMode { smAlways, smDontShift, smWhenOverlapped };
    Q_ENUM(ShiftMode)
    // Placement in the band: left-aligned views line up from the band's left edge in the
    // order of their designed positions, right-aligned ones from its right edge; baCenter
    // centres, baWidth spans the band, baBottom sits on its (stretched) bottom, and
    // baClient fills what the left and right ones leave, top to bottom.
    enum Align { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient };
    Q_ENUM(Align)

    explicit TfrxView(TComponent *owner = nullptr);
    ShiftMode shiftMode() const { return m_shiftMode; }
    void setShiftMode(ShiftMode v) { m_shiftMode = v; }
    Align align() const { return m_align; }
    void setAlign(Align v) { m_align = v; }
    QString tagStr() const { return m_tagStr; }
    void setTagStr(const QString &v) { m_tagStr = v; }
    // The name of an entry of the report's Style list. While preparing, that entry's font
    // (memos), frame and fill replace the view's own; the definition keeps its settings.
    QString style() const { return m_style; }
    void setStyle(const QString &v) { m_style = v; }
    TfrxFill *fill() const { return m_fill; }
    FillType fillType() const { return m_fillType; }
    void setFillType(FillType v) { m_fillType = v; }
    // The view prints mirrored: left to right where a value of the set names RTL, top to
    // bottom where one names BTT. Kept as written, so that values of any version read.
    QString mirrorMode() const { return m_mirrorMode; }
    void setMirrorMode(const QString &v) { m_mirrorMode = v; }
    // Runs once the view has its value, before it is laid out; what the handler leaves in a
    // memo's Text prints.
    QString onAfterData() const { return m_afterData; }
    void setOnAfterData(const QString &v) { m_afterData = v; }

    TfrxFrame *frame() const { return m_frame; }
    int color() const { return m_color; }
    void setColor(int v) { m_color = v; }
    TfrxDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TfrxDataSet *v);
    QString dataSetName() const { return m_dataSetName; }
    void setDataSetName(const QString &v) { m_dataSetName = v; }
    QString dataField() const { return m_dataField; }
    void setDataField(const QString &v) { m_dataField = v; }
    QString onBeforePrint() const { return m_before; }
    void setOnBeforePrint(const QString &v) { m_before = v; }
    QString onAfterPrint() const { return m_after; }
    void setOnAfterPrint(const QString &v) { m_after = v; }
    bool printable() const { return m_printable; }
    void setPrintable(bool v) { m_printable = v; }

    bool acceptsChild(const TfrxComponent *) const override { return false; }
    void notification(TComponent *component) override;

private:
    TfrxFrame *m_frame;
    int m_color = 536870911;
    TfrxDataSet *m_dataSet = nullptr;
    QString m_dataSetName, m_dataField, m_before, m_after;
    bool m_printable = true;
    ShiftMode m_shiftMode = smAlways;
    Align m_align = baNone;
    QString m_tagStr;
    QString m_style;
    TfrxFill *m_fill;
    FillType m_fillType = ftBrush;
    QString m_mirrorMode, m_afterData;
};

class TfrxMemoView;

// The memo's text under the names older definitions use: Memo.Text, Memo.Strings and
// Memo.UTF8 (UTF-8 bytes kept as 8-bit characters), Memo.UTF8W.
class TfrxMemoLines : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(QStringList Strings READ strings WRITE setStrings)
    Q_PROPERTY(QString UTF8 READ text WRITE setUtf8)
    Q_PROPERTY(QString UTF8W READ text WRITE setText)
public:
    explicit TfrxMemoLines(TfrxMemoView *memo);
    QString text() const;
    void setText(const QString &v);
    QStringList strings() const;
    void setStrings(const QStringList &v);
    void setUtf8(const QString &v);

private:
    TfrxMemoView *m_memo;
};

// A memo's conditional look: when Condition (an expression in which Value is the memo's
// value) is true, the memo prints with this font and, unless it is clNone, this fill.
class TfrxHighlight : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Condition READ condition WRITE setCondition)
    Q_PROPERTY(mzsf::TFont *Font READ font)
    Q_PROPERTY(int Color READ color WRITE setColor)
public:
    explicit TfrxHighlight(QObject *parent = nullptr);
    QString condition() const { return m_condition; }
    void setCondition(const QString &v) { m_condition = v; }
    TFont *font() const { return m_font; }
    int color() const { return m_color; }
    void setColor(int v) { m_color = v; }

private:
    QString m_condition;
    TFont *m_font;
    int m_color = 536870911; // clNone
};

class TfrxMemoView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(QStringList Lines READ lines WRITE setLines STORED false DESIGNABLE false)
    Q_PROPERTY(mzsf::reporting::TfrxMemoLines *Memo READ memo STORED false DESIGNABLE false)
    Q_PROPERTY(mzsf::TFont *Font READ font)
    Q_PROPERTY(HAlign HAlign READ hAlign WRITE setHAlign)
    Q_PROPERTY(VAlign VAlign READ vAlign WRITE setVAlign)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(bool AutoWidth READ autoWidth WRITE setAutoWidth)
    Q_PROPERTY(StretchMode StretchMode READ stretchMode WRITE setStretchMode)
    Q_PROPERTY(double GapX READ gapX WRITE setGapX)
    Q_PROPERTY(double GapY READ gapY WRITE setGapY)
    Q_PROPERTY(double LineSpacing READ lineSpacing WRITE setLineSpacing)
    Q_PROPERTY(TfrxFormat *DisplayFormat READ displayFormat)
    Q_PROPERTY(bool HideZeros READ hideZeros WRITE setHideZeros)
    Q_PROPERTY(QString ExpressionDelimiters READ expressionDelimiters WRITE setExpressionDelimiters)
    Q_PROPERTY(bool AllowExpressions READ allowExpressions WRITE setAllowExpressions)
    Q_PROPERTY(int GroupIndex READ groupIndex WRITE setGroupIndex)
    Q_PROPERTY(bool SuppressRepeated READ suppressRepeated WRITE setSuppressRepeated)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(mzsf::reporting::TfrxHighlight *Highlight READ highlight)
    Q_PROPERTY(bool Underlines READ underlines WRITE setUnderlines)
    Q_PROPERTY(int Rotation READ rotation WRITE setRotation)
    Q_PROPERTY(double CharSpacing READ charSpacing WRITE setCharSpacing)
    Q_PROPERTY(double ParagraphGap READ paragraphGap WRITE setParagraphGap)
    Q_PROPERTY(bool AllowHTMLTags READ allowHTMLTags WRITE setAllowHTMLTags)
    Q_PROPERTY(QString FlowTo READ flowTo WRITE setFlowTo)
    Q_PROPERTY(bool TruncOutboundText READ truncOutboundText WRITE setTruncOutboundText)
    Q_PROPERTY(bool WordBreak READ wordBreak WRITE setWordBreak)

public:
    enum HAlign { haLeft, haRight, haCenter, haBlock };
    Q_ENUM(HAlign)
    enum VAlign { vaTop, vaBottom, vaCenter };
    Q_ENUM(VAlign)
    enum StretchMode { smDontStretch, smActualHeight, smMaxHeight };
    Q_ENUM(StretchMode)

    explicit TfrxMemoView(TComponent *owner = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &v) { m_text = v; }
    QStringList lines() const;
    void setLines(const QStringList &v);
    TfrxMemoLines *memo() const { return m_memo; }
    TFont *font() const { return m_font; }
    HAlign hAlign() const { return m_hAlign; }
    void setHAlign(HAlign v) { m_hAlign = v; }
    VAlign vAlign() const { return m_vAlign; }
    void setVAlign(VAlign v) { m_vAlign = v; }
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool v) { m_wordWrap = v; }
    bool autoWidth() const { return m_autoWidth; }
    void setAutoWidth(bool v) { m_autoWidth = v; }
    StretchMode stretchMode() const { return m_stretch; }
    void setStretchMode(StretchMode v) { m_stretch = v; }
    double gapX() const { return m_gapX; }
    void setGapX(double v) { m_gapX = v; }
    double gapY() const { return m_gapY; }
    void setGapY(double v) { m_gapY = v; }
    double lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(double v) { m_lineSpacing = v; }
    TfrxFormat *displayFormat() const { return m_format; }
    // One format (TfrxFormat) per bracketed expression of the text, in order, as newer
    // definitions write them (a collection Formats inside the memo); an item left at its
    // defaults formats nothing. Made when the first is added: most memos have none.
    TCollection *formats();
    int formatCount() const;
    const TfrxFormat *format(int i) const;
    // The format of the text's nth expression: its item of Formats, else DisplayFormat.
    const TfrxFormat *formatOf(int n) const;
    TfrxHighlight *highlight() const { return m_highlight; }
    // Ruled lines under every line of text, down the whole box.
    bool underlines() const { return m_underlines; }
    void setUnderlines(bool v) { m_underlines = v; }
    // Degrees counter-clockwise; drawn in quarter turns.
    int rotation() const { return m_rotation; }
    void setRotation(int v) { m_rotation = v; }
    // Extra space after every character, report units.
    double charSpacing() const { return m_charSpacing; }
    void setCharSpacing(double v) { m_charSpacing = v; }
    // Indent of the first line of every paragraph, report units.
    double paragraphGap() const { return m_paragraphGap; }
    void setParagraphGap(double v) { m_paragraphGap = v; }
    // <b>, <i>, <u> and <font color> in the text set its look (reporting/TextMarkup.h).
    bool allowHTMLTags() const { return m_allowHtml; }
    void setAllowHTMLTags(bool v) { m_allowHtml = v; }
    // The memo (by name) that shows the lines of this one's text that do not fit its box.
    QString flowTo() const { return m_flowTo; }
    void setFlowTo(const QString &v) { m_flowTo = v; }
    // Off: the whole text shows, past the box's edges.
    bool truncOutboundText() const { return m_trunc; }
    void setTruncOutboundText(bool v) { m_trunc = v; }
    bool wordBreak() const { return m_wordBreak; }
    void setWordBreak(bool v) { m_wordBreak = v; }
    bool hideZeros() const { return m_hideZeros; }
    void setHideZeros(bool v) { m_hideZeros = v; }
    QString expressionDelimiters() const { return m_delims; }
    void setExpressionDelimiters(const QString &v) { m_delims = v; }
    bool allowExpressions() const { return m_allowExpr; }
    void setAllowExpressions(bool v) { m_allowExpr = v; }
    int groupIndex() const { return m_groupIndex; }
    void setGroupIndex(int v) { m_groupIndex = v; }
    bool suppressRepeated() const { return m_suppress; }
    void setSuppressRepeated(bool v) { m_suppress = v; }
    bool parentFont() const { return m_parentFont; }
    void setParentFont(bool v) { m_parentFont = v; }

private:
    QString m_text;
    TfrxMemoLines *m_memo;
    TFont *m_font;
    HAlign m_hAlign = haLeft;
    VAlign m_vAlign = vaTop;
    bool m_wordWrap = true;
    bool m_autoWidth = false;
    StretchMode m_stretch = smDontStretch;
    double m_gapX = 2, m_gapY = 1, m_lineSpacing = 2;
    TfrxFormat *m_format;
    TCollection *m_formats = nullptr;
    TfrxHighlight *m_highlight;
    bool m_underlines = false;
    int m_rotation = 0;
    double m_charSpacing = 0;
    double m_paragraphGap = 0;
    bool m_allowHtml = false;
    QString m_flowTo;
    bool m_trunc = true, m_wordBreak = false;
    bool m_hideZeros = false;
    QString m_delims = QStringLiteral("[,]");
    bool m_allowExpr = true;
    int m_groupIndex = 0;
    bool m_suppress = false;
    bool m_parentFont = true;
};

// A memo for system texts ([DATE], [PAGE#]); it behaves as a memo.
class TfrxSysMemoView : public TfrxMemoView {
    Q_OBJECT
public:
    explicit TfrxSysMemoView(TComponent *owner = nullptr) : TfrxMemoView(owner) {}
};

class TfrxLineView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(bool Diagonal READ diagonal WRITE setDiagonal)
public:
    explicit TfrxLineView(TComponent *owner = nullptr);
    bool diagonal() const { return m_diagonal; }
    void setDiagonal(bool v) { m_diagonal = v; }

private:
    bool m_diagonal = false;
};

class TfrxShapeView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(ShapeType Shape READ shape WRITE setShape)
    Q_PROPERTY(int Curve READ curve WRITE setCurve)
public:
    enum ShapeType { skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2 };
    Q_ENUM(ShapeType)
    explicit TfrxShapeView(TComponent *owner = nullptr) : TfrxView(owner) {}
    ShapeType shape() const { return m_shape; }
    void setShape(ShapeType v) { m_shape = v; }
    int curve() const { return m_curve; }
    void setCurve(int v) { m_curve = v; }

private:
    ShapeType m_shape = skRectangle;
    int m_curve = 0;
};

class TfrxPictureView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(QByteArray Picture READ picture WRITE setPicture)
    Q_PROPERTY(bool Stretched READ stretched WRITE setStretched)
    Q_PROPERTY(bool KeepAspectRatio READ keepAspectRatio WRITE setKeepAspectRatio)
    Q_PROPERTY(bool Center READ center WRITE setCenter)
public:
    explicit TfrxPictureView(TComponent *owner = nullptr) : TfrxView(owner) {}
    QByteArray picture() const { return m_picture; }
    void setPicture(const QByteArray &v) { m_picture = v; }
    bool stretched() const { return m_stretched; }
    void setStretched(bool v) { m_stretched = v; }
    bool keepAspectRatio() const { return m_keep; }
    void setKeepAspectRatio(bool v) { m_keep = v; }
    bool center() const { return m_center; }
    void setCenter(bool v) { m_center = v; }

private:
    QByteArray m_picture;
    bool m_stretched = true, m_keep = true, m_center = false;
};

// A value the object shows: a dataset field when DataField is set, else its Expression
// (evaluated per print), else its own Text.
class TfrxValueView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(QString Expression READ expression WRITE setExpression)
public:
    explicit TfrxValueView(TComponent *owner = nullptr) : TfrxView(owner) {}
    QString expression() const { return m_expression; }
    void setExpression(const QString &v) { m_expression = v; }

private:
    QString m_expression;
};

// A barcode of the usual one-dimensional symbologies, drawn as bars with its text below.
class TfrxBarCodeView : public TfrxValueView {
    Q_OBJECT
    Q_PROPERTY(BarType BarType READ barType WRITE setBarType)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool ShowText READ showText WRITE setShowText)
    Q_PROPERTY(bool CalcCheckSum READ calcCheckSum WRITE setCalcCheckSum)
    Q_PROPERTY(int Rotation READ rotation WRITE setRotation)
    Q_PROPERTY(double Zoom READ zoom WRITE setZoom)
    Q_PROPERTY(double WideBarRatio READ wideBarRatio WRITE setWideBarRatio)
public:
    enum BarType {
        bcCode128,
        bcCode128A,
        bcCode128B,
        bcCode128C,
        bcCode39,
        bcCode39Extended,
        bcCodeEAN13,
        bcCodeEAN8,
        bcCodeUPC_A,
        bcCode_2_5_interleaved
    };
    Q_ENUM(BarType)
    explicit TfrxBarCodeView(TComponent *owner = nullptr) : TfrxValueView(owner) {}
    BarType barType() const { return m_type; }
    void setBarType(BarType v) { m_type = v; }
    QString text() const { return m_text; }
    void setText(const QString &v) { m_text = v; }
    bool showText() const { return m_showText; }
    void setShowText(bool v) { m_showText = v; }
    bool calcCheckSum() const { return m_checkSum; }
    void setCalcCheckSum(bool v) { m_checkSum = v; }
    int rotation() const { return m_rotation; }
    void setRotation(int v) { m_rotation = v; }
    double zoom() const { return m_zoom; }
    void setZoom(double v) { m_zoom = v; }
    double wideBarRatio() const { return m_ratio; }
    void setWideBarRatio(double v) { m_ratio = v; }

private:
    BarType m_type = bcCode39;
    QString m_text = QStringLiteral("12345678");
    bool m_showText = true, m_checkSum = true;
    int m_rotation = 0;
    double m_zoom = 1, m_ratio = 2;
};

class TfrxCheckBoxView : public TfrxValueView {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ checked WRITE setChecked)
    Q_PROPERTY(CheckStyle CheckStyle READ checkStyle WRITE setCheckStyle)
    Q_PROPERTY(int CheckColor READ checkColor WRITE setCheckColor)
public:
    enum CheckStyle { csCross, csCheck, csLineCross, csPlus };
    Q_ENUM(CheckStyle)
    explicit TfrxCheckBoxView(TComponent *owner = nullptr) : TfrxValueView(owner) {}
    bool checked() const { return m_checked; }
    void setChecked(bool v) { m_checked = v; }
    CheckStyle checkStyle() const { return m_style; }
    void setCheckStyle(CheckStyle v) { m_style = v; }
    int checkColor() const { return m_checkColor; }
    void setCheckColor(int v) { m_checkColor = v; }

private:
    bool m_checked = true;
    CheckStyle m_style = csCross;
    int m_checkColor = 0;
};

// Another report page printed inside the band that holds it, at the object's place; that
// page is not printed on its own.
class TfrxSubreport : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(QString Page READ page WRITE setPage)
    Q_PROPERTY(bool PrintOnParent READ printOnParent WRITE setPrintOnParent)
public:
    explicit TfrxSubreport(TComponent *owner = nullptr) : TfrxView(owner) {}
    QString page() const { return m_page; }
    void setPage(const QString &v) { m_page = v; }
    // What the page prints belongs to the band that holds the object: the two start a new
    // page together rather than part, when together they fit on an empty one.
    bool printOnParent() const { return m_onParent; }
    void setPrintOnParent(bool v) { m_onParent = v; }

private:
    QString m_page;
    bool m_onParent = false;
};

// Field names, one a line, as RowFields.Text and the like store them.
class TfrxFieldList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
public:
    explicit TfrxFieldList(QObject *parent = nullptr) : QObject(parent) {}
    QString text() const { return m_text; }
    void setText(const QString &v) { m_text = v; }
    QStringList names() const;

private:
    QString m_text;
};

// A cross-tab of the object's dataset: one row per combination of the row fields' values, one
// column per combination of the column fields', nested level by level; each cell field's sum
// side by side; with ShowTotals a subtotal after each group of an outer level and the grand
// totals on the right and at the bottom.
class TfrxCrossView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(mzsf::reporting::TfrxFieldList *RowFields READ rowFields)
    Q_PROPERTY(mzsf::reporting::TfrxFieldList *ColumnFields READ columnFields)
    Q_PROPERTY(mzsf::reporting::TfrxFieldList *CellFields READ cellFields)
    Q_PROPERTY(bool ShowTotals READ showTotals WRITE setShowTotals)
    Q_PROPERTY(bool DownThenAcross READ downThenAcross WRITE setDownThenAcross)
public:
    explicit TfrxCrossView(TComponent *owner = nullptr)
        : TfrxView(owner), m_rows(new TfrxFieldList(this)), m_columns(new TfrxFieldList(this)),
          m_cells(new TfrxFieldList(this))
    {
    }
    TfrxFieldList *rowFields() const { return m_rows; }
    TfrxFieldList *columnFields() const { return m_columns; }
    TfrxFieldList *cellFields() const { return m_cells; }
    bool showTotals() const { return m_totals; }
    void setShowTotals(bool v) { m_totals = v; }
    // The order of a table's parts over pages; the table here always fits its box, so it has
    // one part.
    bool downThenAcross() const { return m_downThenAcross; }
    void setDownThenAcross(bool v) { m_downThenAcross = v; }

private:
    TfrxFieldList *m_rows, *m_columns, *m_cells;
    bool m_totals = true, m_downThenAcross = false;
};
class TfrxDBCrossView : public TfrxCrossView {
    Q_OBJECT
public:
    explicit TfrxDBCrossView(TComponent *owner = nullptr) : TfrxCrossView(owner) {}
};

class TfrxGradientView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(int BeginColor READ beginColor WRITE setBeginColor)
    Q_PROPERTY(int EndColor READ endColor WRITE setEndColor)
    Q_PROPERTY(GradientStyle Style READ gradientStyle WRITE setGradientStyle)
public:
    enum GradientStyle { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
    Q_ENUM(GradientStyle)
    explicit TfrxGradientView(TComponent *owner = nullptr) : TfrxView(owner) {}
    int beginColor() const { return m_begin; }
    void setBeginColor(int v) { m_begin = v; }
    int endColor() const { return m_end; }
    void setEndColor(int v) { m_end = v; }
    GradientStyle gradientStyle() const { return m_style; }
    void setGradientStyle(GradientStyle v) { m_style = v; }

private:
    int m_begin = 0xFFFFFF, m_end = 0x808080;
    GradientStyle m_style = gsVertical;
};

// A horizontal strip of a page that prints as a whole.
class TfrxBand : public TfrxComponent {
    Q_OBJECT
    Q_PROPERTY(bool Stretched READ stretched WRITE setStretched)
    Q_PROPERTY(bool StartNewPage READ startNewPage WRITE setStartNewPage)
    Q_PROPERTY(bool PrintOnFirstPage READ printOnFirstPage WRITE setPrintOnFirstPage)
    Q_PROPERTY(bool PrintOnLastPage READ printOnLastPage WRITE setPrintOnLastPage)
    Q_PROPERTY(bool ReprintOnNewPage READ reprintOnNewPage WRITE setReprintOnNewPage)
    Q_PROPERTY(bool KeepTogether READ keepTogether WRITE setKeepTogether)
    Q_PROPERTY(bool AllowSplit READ allowSplit WRITE setAllowSplit)
    Q_PROPERTY(mzsf::reporting::TfrxChild *Child READ child WRITE setChild)
    Q_PROPERTY(QString OnBeforePrint READ onBeforePrint WRITE setOnBeforePrint)
    Q_PROPERTY(QString OnAfterPrint READ onAfterPrint WRITE setOnAfterPrint)
    Q_PROPERTY(QString OutlineText READ outlineText WRITE setOutlineText)
    Q_PROPERTY(bool KeepChild READ keepChild WRITE setKeepChild)
    Q_PROPERTY(bool PrintChildIfInvisible READ printChildIfInvisible WRITE setPrintChildIfInvisible)
    Q_PROPERTY(QString OnAfterCalcHeight READ onAfterCalcHeight WRITE setOnAfterCalcHeight)

public:
    explicit TfrxBand(TComponent *owner = nullptr) : TfrxComponent(owner) {}
    // The band starts a new page rather than leave its child bands for the next one, when
    // together they fit on an empty page.
    bool keepChild() const { return m_keepChild; }
    void setKeepChild(bool v) { m_keepChild = v; }
    // A hidden band's child bands print all the same.
    bool printChildIfInvisible() const { return m_childIfInvisible; }
    void setPrintChildIfInvisible(bool v) { m_childIfInvisible = v; }
    // Runs once the band's height as it prints is known, the band's Height holding it; the
    // height the handler leaves is the one it prints at.
    QString onAfterCalcHeight() const { return m_afterCalcHeight; }
    void setOnAfterCalcHeight(const QString &v) { m_afterCalcHeight = v; }
    // An expression whose value becomes an outline entry where the band prints.
    QString outlineText() const { return m_outline; }
    void setOutlineText(const QString &v) { m_outline = v; }

    bool stretched() const { return m_stretched; }
    void setStretched(bool v) { m_stretched = v; }
    bool startNewPage() const { return m_startNewPage; }
    void setStartNewPage(bool v) { m_startNewPage = v; }
    bool printOnFirstPage() const { return m_onFirst; }
    void setPrintOnFirstPage(bool v) { m_onFirst = v; }
    bool printOnLastPage() const { return m_onLast; }
    void setPrintOnLastPage(bool v) { m_onLast = v; }
    bool reprintOnNewPage() const { return m_reprint; }
    void setReprintOnNewPage(bool v) { m_reprint = v; }
    // A group header or data band kept together starts a new page when what belongs to it
    // (the group's rows and footer; the row's child bands and details) does not fit in
    // what is left of the page but fits on an empty one.
    bool keepTogether() const { return m_keep; }
    void setKeepTogether(bool v) { m_keep = v; }
    // A stretched band that does not fit the rest of the page moves to the next one whole,
    // or with AllowSplit prints what fits and goes on there (text boxes cut between lines).
    bool allowSplit() const { return m_allowSplit; }
    void setAllowSplit(bool v) { m_allowSplit = v; }
    TfrxChild *child() const { return m_child; }
    void setChild(TfrxChild *v);
    QString onBeforePrint() const { return m_before; }
    void setOnBeforePrint(const QString &v) { m_before = v; }
    QString onAfterPrint() const { return m_after; }
    void setOnAfterPrint(const QString &v) { m_after = v; }

    bool acceptsChild(const TfrxComponent *child) const override;
    void notification(TComponent *component) override;

private:
    bool m_stretched = false, m_startNewPage = false, m_onFirst = true, m_onLast = true;
    bool m_reprint = false, m_keep = false, m_allowSplit = false;
    bool m_keepChild = false, m_childIfInvisible = false;
    TfrxChild *m_child = nullptr;
    QString m_before, m_after, m_outline, m_afterCalcHeight;
};

class TfrxReportTitle : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxReportTitle(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
class TfrxReportSummary : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxReportSummary(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
class TfrxPageHeader : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxPageHeader(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
class TfrxPageFooter : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxPageFooter(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
// Printed under the page header (column header) and above the page footer (column footer)
// of every page.
class TfrxColumnHeader : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxColumnHeader(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
class TfrxColumnFooter : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxColumnFooter(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
// Printed on every page at the top of the printable area: beneath the page's content (a
// watermark), or over it with PrintOnTop.
class TfrxOverlay : public TfrxBand {
    Q_OBJECT
    Q_PROPERTY(bool PrintOnTop READ printOnTop WRITE setPrintOnTop)
public:
    explicit TfrxOverlay(TComponent *owner = nullptr) : TfrxBand(owner) {}
    bool printOnTop() const { return m_onTop; }
    void setPrintOnTop(bool v) { m_onTop = v; }

private:
    bool m_onTop = false;
};
class TfrxHeader : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxHeader(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
class TfrxFooter : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxFooter(TComponent *owner = nullptr) : TfrxBand(owner) {}
};
class TfrxChild : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxChild(TComponent *owner = nullptr) : TfrxBand(owner) {}
};

class TfrxGroupHeader : public TfrxBand {
    Q_OBJECT
    Q_PROPERTY(QString Condition READ condition WRITE setCondition)
    Q_PROPERTY(bool ResetPageNumbers READ resetPageNumbers WRITE setResetPageNumbers)
public:
    explicit TfrxGroupHeader(TComponent *owner = nullptr) : TfrxBand(owner) {}
    QString condition() const { return m_condition; }
    void setCondition(const QString &v) { m_condition = v; }
    // Each group numbers its pages from 1, and its total pages are its own.
    bool resetPageNumbers() const { return m_resetPages; }
    void setResetPageNumbers(bool v) { m_resetPages = v; }

private:
    QString m_condition;
    bool m_resetPages = false;
};

class TfrxGroupFooter : public TfrxBand {
    Q_OBJECT
public:
    explicit TfrxGroupFooter(TComponent *owner = nullptr) : TfrxBand(owner) {}
};

// A band printed once per row of its dataset.
class TfrxDataBand : public TfrxBand {
    Q_OBJECT
    Q_PROPERTY(mzsf::reporting::TfrxDataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(QString DataSetName READ dataSetName WRITE setDataSetName)
    Q_PROPERTY(int RowCount READ rowCount WRITE setRowCount)
    Q_PROPERTY(bool PrintIfDetailEmpty READ printIfDetailEmpty WRITE setPrintIfDetailEmpty)
    Q_PROPERTY(int Columns READ columns WRITE setColumns)
    Q_PROPERTY(double ColumnWidth READ columnWidth WRITE setColumnWidth)
    Q_PROPERTY(double ColumnGap READ columnGap WRITE setColumnGap)
    Q_PROPERTY(bool KeepHeader READ keepHeader WRITE setKeepHeader)
    Q_PROPERTY(bool KeepFooter READ keepFooter WRITE setKeepFooter)
    Q_PROPERTY(QString Filter READ filter WRITE setFilter)

public:
    explicit TfrxDataBand(TComponent *owner = nullptr) : TfrxBand(owner) {}
    // An expression: the rows for which it is false are passed over, as if the dataset had
    // none of them (a detail band keeps to its master's rows so).
    QString filter() const { return m_filter; }
    void setFilter(const QString &v) { m_filter = v; }
    // The header never stays behind at a page's foot without the first row, nor the footer
    // goes to a page of its own without the last: they move on together when that fits.
    bool keepHeader() const { return m_keepHeader; }
    void setKeepHeader(bool v) { m_keepHeader = v; }
    bool keepFooter() const { return m_keepFooter; }
    void setKeepFooter(bool v) { m_keepFooter = v; }
    // Rows side by side: across the columns, then down.
    int columns() const { return m_columns; }
    void setColumns(int v) { m_columns = v; }
    double columnWidth() const { return m_columnWidth; }
    void setColumnWidth(double v) { m_columnWidth = v; }
    double columnGap() const { return m_columnGap; }
    void setColumnGap(double v) { m_columnGap = v; }
    TfrxDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TfrxDataSet *v);
    QString dataSetName() const { return m_dataSetName; }
    void setDataSetName(const QString &v) { m_dataSetName = v; }
    int rowCount() const { return m_rowCount; }
    void setRowCount(int v) { m_rowCount = v; }
    bool printIfDetailEmpty() const { return m_printIfDetailEmpty; }
    void setPrintIfDetailEmpty(bool v) { m_printIfDetailEmpty = v; }
    void notification(TComponent *component) override;
    // Nesting: 1 master, 2 detail, 3 subdetail, 4 to 6 the deeper levels; a band of a level
    // prints once per row of the nearest band of a lower level above it.
    virtual int level() const { return 1; }

private:
    TfrxDataSet *m_dataSet = nullptr;
    QString m_dataSetName, m_filter;
    int m_rowCount = 0;
    bool m_printIfDetailEmpty = false;
    bool m_keepHeader = false, m_keepFooter = false;
    int m_columns = 0;
    double m_columnWidth = 0, m_columnGap = 0;
};

class TfrxMasterData : public TfrxDataBand {
    Q_OBJECT
public:
    explicit TfrxMasterData(TComponent *owner = nullptr) : TfrxDataBand(owner) {}
};
class TfrxDetailData : public TfrxDataBand {
    Q_OBJECT
public:
    explicit TfrxDetailData(TComponent *owner = nullptr) : TfrxDataBand(owner) {}
    int level() const override { return 2; }
};
class TfrxSubdetailData : public TfrxDataBand {
    Q_OBJECT
public:
    explicit TfrxSubdetailData(TComponent *owner = nullptr) : TfrxDataBand(owner) {}
    int level() const override { return 3; }
};
class TfrxDataBand4 : public TfrxDataBand {
    Q_OBJECT
public:
    explicit TfrxDataBand4(TComponent *owner = nullptr) : TfrxDataBand(owner) {}
    int level() const override { return 4; }
};
class TfrxDataBand5 : public TfrxDataBand {
    Q_OBJECT
public:
    explicit TfrxDataBand5(TComponent *owner = nullptr) : TfrxDataBand(owner) {}
    int level() const override { return 5; }
};
class TfrxDataBand6 : public TfrxDataBand {
    Q_OBJECT
public:
    explicit TfrxDataBand6(TComponent *owner = nullptr) : TfrxDataBand(owner) {}
    int level() const override { return 6; }
};

class TfrxPage : public TfrxComponent {
    Q_OBJECT
public:
    explicit TfrxPage(TComponent *owner = nullptr) : TfrxComponent(owner) {}
};

// A page that holds data components; nothing on it prints.
class TfrxDataPage : public TfrxPage {
    Q_OBJECT
public:
    explicit TfrxDataPage(TComponent *owner = nullptr) : TfrxPage(owner) {}
};

class TfrxReportPage : public TfrxPage {
    Q_OBJECT
    Q_PROPERTY(double PaperWidth READ paperWidth WRITE setPaperWidth)
    Q_PROPERTY(double PaperHeight READ paperHeight WRITE setPaperHeight)
    Q_PROPERTY(int PaperSize READ paperSize WRITE setPaperSize)
    Q_PROPERTY(double LeftMargin READ leftMargin WRITE setLeftMargin)
    Q_PROPERTY(double RightMargin READ rightMargin WRITE setRightMargin)
    Q_PROPERTY(double TopMargin READ topMargin WRITE setTopMargin)
    Q_PROPERTY(double BottomMargin READ bottomMargin WRITE setBottomMargin)
    Q_PROPERTY(PrinterOrientation Orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(bool PrintIfEmpty READ printIfEmpty WRITE setPrintIfEmpty)
    Q_PROPERTY(bool TitleBeforeHeader READ titleBeforeHeader WRITE setTitleBeforeHeader)
    Q_PROPERTY(int Columns READ columns WRITE setColumns)
    Q_PROPERTY(double ColumnWidth READ columnWidth WRITE setColumnWidth)
    Q_PROPERTY(QString OnBeforePrint READ onBeforePrint WRITE setOnBeforePrint)
    Q_PROPERTY(QString OnManualBuild READ onManualBuild WRITE setOnManualBuild)
    Q_PROPERTY(bool EndlessHeight READ endlessHeight WRITE setEndlessHeight)
    Q_PROPERTY(bool EndlessWidth READ endlessWidth WRITE setEndlessWidth)
    Q_PROPERTY(bool ResetPageNumbers READ resetPageNumbers WRITE setResetPageNumbers)
    Q_PROPERTY(bool PrintOnPreviousPage READ printOnPreviousPage WRITE setPrintOnPreviousPage)

public:
    enum PrinterOrientation { poPortrait, poLandscape };
    Q_ENUM(PrinterOrientation)

    explicit TfrxReportPage(TComponent *owner = nullptr) : TfrxPage(owner) {}

    const PaperGeometry &paper() const { return m_paper; }
    void setPaper(const PaperGeometry &v) { m_paper = v; }
    double paperWidth() const { return m_paper.paperWidth; }
    void setPaperWidth(double v) { m_paper.paperWidth = v; }
    double paperHeight() const { return m_paper.paperHeight; }
    void setPaperHeight(double v) { m_paper.paperHeight = v; }
    int paperSize() const { return m_paper.paperSize; }
    void setPaperSize(int v) { m_paper.paperSize = v; }
    double leftMargin() const { return m_paper.leftMargin; }
    void setLeftMargin(double v) { m_paper.leftMargin = v; }
    double rightMargin() const { return m_paper.rightMargin; }
    void setRightMargin(double v) { m_paper.rightMargin = v; }
    double topMargin() const { return m_paper.topMargin; }
    void setTopMargin(double v) { m_paper.topMargin = v; }
    double bottomMargin() const { return m_paper.bottomMargin; }
    void setBottomMargin(double v) { m_paper.bottomMargin = v; }
    PrinterOrientation orientation() const { return m_paper.landscape ? poLandscape : poPortrait; }
    void setOrientation(PrinterOrientation v) { m_paper.landscape = v == poLandscape; }
    bool printIfEmpty() const { return m_printIfEmpty; }
    void setPrintIfEmpty(bool v) { m_printIfEmpty = v; }
    bool titleBeforeHeader() const { return m_titleBeforeHeader; }
    void setTitleBeforeHeader(bool v) { m_titleBeforeHeader = v; }
    // Columns of the page (ColumnWidth in millimetres): bands fill a column down to the
    // page's end, then go on at the top of the next one.
    int columns() const { return m_columns; }
    void setColumns(int v) { m_columns = v; }
    double columnWidth() const { return m_columnWidth; }
    void setColumnWidth(double v) { m_columnWidth = v; }
    QString onBeforePrint() const { return m_before; }
    void setOnBeforePrint(const QString &v) { m_before = v; }
    // A handler that builds the page's run itself, showing its bands through Engine.ShowBand
    // and breaking pages with Engine.NewPage, in place of the bands' own order.
    QString onManualBuild() const { return m_manualBuild; }
    void setOnManualBuild(const QString &v) { m_manualBuild = v; }
    // One page as long (as wide) as what it holds, rather than pages of the paper's size.
    bool endlessHeight() const { return m_endlessHeight; }
    void setEndlessHeight(bool v) { m_endlessHeight = v; }
    bool endlessWidth() const { return m_endlessWidth; }
    void setEndlessWidth(bool v) { m_endlessWidth = v; }
    // The pages this definition page prints are numbered from 1, apart from those before.
    bool resetPageNumbers() const { return m_resetPages; }
    void setResetPageNumbers(bool v) { m_resetPages = v; }
    // The run goes on under what the page before printed, on that same sheet, rather than on
    // a sheet of its own.
    bool printOnPreviousPage() const { return m_onPrevious; }
    void setPrintOnPreviousPage(bool v) { m_onPrevious = v; }
    // A picture under everything on each sheet, stretched to the paper (BackPicture.PropData):
    // image bytes as a picture view keeps them.
    QByteArray backPicture() const { return m_backPicture; }
    void setBackPicture(const QByteArray &v) { m_backPicture = v; }

    bool acceptsChild(const TfrxComponent *child) const override;

private:
    PaperGeometry m_paper;
    bool m_endlessHeight = false, m_endlessWidth = false, m_resetPages = false, m_onPrevious = false;
    bool m_printIfEmpty = true, m_titleBeforeHeader = true;
    int m_columns = 0;
    double m_columnWidth = 0;
    QString m_before, m_manualBuild;
    QByteArray m_backPicture;
};

} // namespace mzsf::reporting

Q_DECLARE_OPERATORS_FOR_FLAGS(mzsf::reporting::TfrxFrame::FrameTypes)
