#pragma once

// Dialog pages: a form of controls the user fills in before the report is built
// (a date range, a choice of department). Nothing of them prints; their
// controls are report objects, so that expressions and the script read what was
// entered (Edit1.Text, CheckBox1.Checked). The report pack knows no widgets:
// the user interface installs the handler that shows a dialog page, and without
// one (a program with no window) the controls keep their stored values.

#include "component/Persistent.h"
#include "reporting/ReportObjects.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace mzsf::reporting {

// How a dialog was closed, as buttons name it.
class TfrxModalResult : public QObject {
    Q_OBJECT
public:
    enum ModalResult {
        mrNone,
        mrOk,
        mrCancel,
        mrAbort,
        mrRetry,
        mrIgnore,
        mrYes,
        mrNo,
        mrClose,
        mrAll,
        mrNoToAll,
        mrYesToAll
    };
    Q_ENUM(ModalResult)
};

// Whether a dialog closed so the report goes on: not cancelled, aborted or answered No.
bool dialogGoesOn(int modalResult);

class TfrxDialogControl;

class TfrxDialogPage : public TfrxPage {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(mzsf::TFont *Font READ font)
    Q_PROPERTY(double ClientWidth READ clientWidth WRITE setClientWidth)
    Q_PROPERTY(double ClientHeight READ clientHeight WRITE setClientHeight)
    Q_PROPERTY(QString BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(QString Position READ position WRITE setPosition)
    Q_PROPERTY(
        mzsf::reporting::TfrxModalResult::ModalResult ModalResult READ modalResult WRITE setModalResult STORED false)
    Q_PROPERTY(QString OnShow READ onShow WRITE setOnShow)
    Q_PROPERTY(QString OnActivate READ onActivate WRITE setOnActivate)
public:
    explicit TfrxDialogPage(TComponent *owner = nullptr);
    QString caption() const { return m_caption; }
    void setCaption(const QString &v) { m_caption = v; }
    int color() const { return m_color; }
    void setColor(int v) { m_color = v; }
    TFont *font() const { return m_font; }
    // The room inside the frame; 0 where the file gives only the outer size.
    double clientWidth() const { return m_clientWidth; }
    void setClientWidth(double v) { m_clientWidth = v; }
    double clientHeight() const { return m_clientHeight; }
    void setClientHeight(double v) { m_clientHeight = v; }
    // Kept as written; the dialog always has a fixed frame in the middle of the screen.
    QString borderStyle() const { return m_borderStyle; }
    void setBorderStyle(const QString &v) { m_borderStyle = v; }
    QString position() const { return m_position; }
    void setPosition(const QString &v) { m_position = v; }
    // How the dialog was last closed; a handler that sets it closes the dialog.
    TfrxModalResult::ModalResult modalResult() const { return m_modalResult; }
    void setModalResult(TfrxModalResult::ModalResult v) { m_modalResult = v; }
    QString onShow() const { return m_onShow; }
    void setOnShow(const QString &v) { m_onShow = v; }
    QString onActivate() const { return m_onActivate; }
    void setOnActivate(const QString &v) { m_onActivate = v; }

    QList<TfrxDialogControl *> controls() const;
    bool acceptsChild(const TfrxComponent *child) const override;

private:
    QString m_caption;
    int m_color = int(0x8000000F); // clBtnFace
    TFont *m_font;
    double m_clientWidth = 0, m_clientHeight = 0;
    QString m_borderStyle, m_position;
    TfrxModalResult::ModalResult m_modalResult = TfrxModalResult::mrNone;
    QString m_onShow, m_onActivate;
};

// A control of a dialog page, placed in pixels from the dialog's inner corner.
class TfrxDialogControl : public TfrxComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(mzsf::TFont *Font READ font)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(QString Hint READ hint WRITE setHint)
    Q_PROPERTY(bool TabStop READ tabStop WRITE setTabStop)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(QString OnClick READ onClick WRITE setOnClick)
public:
    explicit TfrxDialogControl(TComponent *owner = nullptr);
    QString caption() const { return m_caption; }
    void setCaption(const QString &v) { m_caption = v; }
    int color() const { return m_color; }
    void setColor(int v) { m_color = v; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool v) { m_enabled = v; }
    TFont *font() const { return m_font; }
    bool parentFont() const { return m_parentFont; }
    void setParentFont(bool v) { m_parentFont = v; }
    QString hint() const { return m_hint; }
    void setHint(const QString &v) { m_hint = v; }
    bool tabStop() const { return m_tabStop; }
    void setTabStop(bool v) { m_tabStop = v; }
    int tabOrder() const { return m_tabOrder; }
    void setTabOrder(int v) { m_tabOrder = v; }
    QString onClick() const { return m_onClick; }
    void setOnClick(const QString &v) { m_onClick = v; }

    bool acceptsChild(const TfrxComponent *) const override { return false; }

private:
    QString m_caption, m_hint, m_onClick;
    int m_color = int(0x8000000F);
    bool m_enabled = true, m_parentFont = true, m_tabStop = true;
    int m_tabOrder = -1;
    TFont *m_font;
};

class TfrxLabelControl : public TfrxDialogControl {
    Q_OBJECT
    Q_PROPERTY(Alignment Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)
public:
    enum Alignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(Alignment)
    explicit TfrxLabelControl(TComponent *owner = nullptr) : TfrxDialogControl(owner) {}
    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment v) { m_alignment = v; }
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool v) { m_autoSize = v; }
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool v) { m_wordWrap = v; }

private:
    Alignment m_alignment = taLeftJustify;
    bool m_autoSize = true, m_wordWrap = false;
};

// A control the user types into; OnChange runs after each change.
class TfrxTextControl : public TfrxDialogControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(QString OnChange READ onChange WRITE setOnChange)
public:
    explicit TfrxTextControl(TComponent *owner = nullptr) : TfrxDialogControl(owner) {}
    QString text() const { return m_text; }
    void setText(const QString &v) { m_text = v; }
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int v) { m_maxLength = v; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    QString onChange() const { return m_onChange; }
    void setOnChange(const QString &v) { m_onChange = v; }
    bool takeValue(const QString &text) override;

private:
    QString m_text, m_onChange;
    int m_maxLength = 0;
    bool m_readOnly = false;
};

class TfrxEditControl : public TfrxTextControl {
    Q_OBJECT
    Q_PROPERTY(QString PasswordChar READ passwordChar WRITE setPasswordChar)
public:
    explicit TfrxEditControl(TComponent *owner = nullptr) : TfrxTextControl(owner) {}
    // Typed text shows as this character; never logged or kept beyond the run.
    QString passwordChar() const { return m_passwordChar; }
    void setPasswordChar(const QString &v) { m_passwordChar = v; }

private:
    QString m_passwordChar;
};

// Lines of text, as files write them (Lines.Text); Text is all of them as one.
class TfrxMemoControl : public TfrxDialogControl {
    Q_OBJECT
    Q_PROPERTY(mzsf::TStrings *Lines READ lines)
    Q_PROPERTY(QString Text READ text WRITE setText STORED false)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(QString ScrollBars READ scrollBars WRITE setScrollBars)
    Q_PROPERTY(QString OnChange READ onChange WRITE setOnChange)
public:
    explicit TfrxMemoControl(TComponent *owner = nullptr);
    TStrings *lines() const { return m_lines; }
    // The lines joined by line breaks, without one after the last.
    QString text() const;
    void setText(const QString &v);
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int v) { m_maxLength = v; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool v) { m_wordWrap = v; }
    QString scrollBars() const { return m_scrollBars; }
    void setScrollBars(const QString &v) { m_scrollBars = v; }
    QString onChange() const { return m_onChange; }
    void setOnChange(const QString &v) { m_onChange = v; }
    bool takeValue(const QString &text) override;

private:
    TStrings *m_lines;
    int m_maxLength = 0;
    bool m_readOnly = false, m_wordWrap = true;
    QString m_scrollBars, m_onChange;
};

class TfrxComboBoxControl : public TfrxTextControl {
    Q_OBJECT
    Q_PROPERTY(mzsf::TStrings *Items READ items)
    Q_PROPERTY(int ItemIndex READ itemIndex WRITE setItemIndex)
    Q_PROPERTY(ComboStyle Style READ style WRITE setStyle)
public:
    // A list to choose from, with (csDropDown) or without a box to type into.
    enum ComboStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
    Q_ENUM(ComboStyle)
    explicit TfrxComboBoxControl(TComponent *owner = nullptr);
    TStrings *items() const { return m_items; }
    int itemIndex() const { return m_itemIndex; }
    void setItemIndex(int v) { m_itemIndex = v; }
    ComboStyle style() const { return m_style; }
    void setStyle(ComboStyle v) { m_style = v; }
    // The item's text for a list without a box to type into; otherwise the text as given.
    bool takeValue(const QString &text) override;
    void loaded() override;

private:
    TStrings *m_items;
    int m_itemIndex = -1;
    ComboStyle m_style = csDropDown;
};

// Checked by a value of true, 1, yes or 是 (letter case aside); any other unchecks it.
class TfrxCheckControl : public TfrxDialogControl {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ checked WRITE setChecked)
    Q_PROPERTY(QString Alignment READ alignment WRITE setAlignment)
public:
    explicit TfrxCheckControl(TComponent *owner = nullptr) : TfrxDialogControl(owner) {}
    bool checked() const { return m_checked; }
    void setChecked(bool v) { m_checked = v; }
    QString alignment() const { return m_alignment; }
    void setAlignment(const QString &v) { m_alignment = v; }
    bool takeValue(const QString &text) override;

private:
    bool m_checked = false;
    QString m_alignment;
};

class TfrxCheckBoxControl : public TfrxCheckControl {
    Q_OBJECT
    Q_PROPERTY(bool AllowGrayed READ allowGrayed WRITE setAllowGrayed)
public:
    explicit TfrxCheckBoxControl(TComponent *owner = nullptr) : TfrxCheckControl(owner) {}
    bool allowGrayed() const { return m_allowGrayed; }
    void setAllowGrayed(bool v) { m_allowGrayed = v; }

private:
    bool m_allowGrayed = false;
};

// Radio buttons of one dialog exclude each other.
class TfrxRadioButtonControl : public TfrxCheckControl {
    Q_OBJECT
public:
    explicit TfrxRadioButtonControl(TComponent *owner = nullptr) : TfrxCheckControl(owner) {}
};

// A date, as a day number (1899-12-30 is day 0); a value is taken as
// yyyy-mm-dd.
class TfrxDateEditControl : public TfrxDialogControl {
    Q_OBJECT
    Q_PROPERTY(double Date READ date WRITE setDate)
    Q_PROPERTY(double Time READ time WRITE setTime)
    Q_PROPERTY(QString DateFormat READ dateFormat WRITE setDateFormat)
    Q_PROPERTY(QString Kind READ kind WRITE setKind)
    Q_PROPERTY(QString OnChange READ onChange WRITE setOnChange)
public:
    explicit TfrxDateEditControl(TComponent *owner = nullptr);
    double date() const { return m_date; }
    void setDate(double v) { m_date = v; }
    double time() const { return m_time; }
    void setTime(double v) { m_time = v; }
    QString dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString &v) { m_dateFormat = v; }
    QString kind() const { return m_kind; }
    void setKind(const QString &v) { m_kind = v; }
    QString onChange() const { return m_onChange; }
    void setOnChange(const QString &v) { m_onChange = v; }
    bool takeValue(const QString &text) override;

private:
    double m_date = 0, m_time = 0;
    QString m_dateFormat, m_kind, m_onChange;
};

class TfrxButtonControl : public TfrxDialogControl {
    Q_OBJECT
    Q_PROPERTY(mzsf::reporting::TfrxModalResult::ModalResult ModalResult READ modalResult WRITE setModalResult)
    Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
    Q_PROPERTY(bool Cancel READ isCancel WRITE setCancel)
public:
    explicit TfrxButtonControl(TComponent *owner = nullptr) : TfrxDialogControl(owner) {}
    TfrxModalResult::ModalResult modalResult() const { return m_modalResult; }
    void setModalResult(TfrxModalResult::ModalResult v) { m_modalResult = v; }
    // Enter presses the default button, Esc the cancel one.
    bool isDefault() const { return m_default; }
    void setDefault(bool v) { m_default = v; }
    bool isCancel() const { return m_cancel; }
    void setCancel(bool v) { m_cancel = v; }

private:
    TfrxModalResult::ModalResult m_modalResult = TfrxModalResult::mrNone;
    bool m_default = false, m_cancel = false;
};

// One showing of a dialog page, as the report's run offers it to the user interface.
class DialogRun {
public:
    virtual ~DialogRun() = default;
    // Runs the script's handler (none when empty) with `sender`; false when it
    // failed, which ends the report with its line: the dialog then closes.
    virtual bool event(const QString &handler, QObject *sender) = 0;
};
// Shows the page as a modal dialog and returns how it was closed (mrCancel for
// the window's own close); the controls hold what was entered.
using DialogHandler = std::function<int(TfrxDialogPage &page, DialogRun &run)>;
// Installs the process-wide way to show dialog pages; returns the one before.
DialogHandler setDialogHandler(DialogHandler handler);
const DialogHandler &dialogHandler();

} // namespace mzsf::reporting
