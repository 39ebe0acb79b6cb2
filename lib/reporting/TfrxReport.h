#pragma once

// The report component: a definition (pages, bands, views, datasets, variables, script),
// options, loading from definition files, and preparing into PreparedReport pages.

#include "component/Persistent.h"
#include "component/StoredSettings.h"
#include "component/TComponent.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxDataSet.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace mzsf::reporting {

class TfrxEngineOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ConvertNulls READ convertNulls WRITE setConvertNulls)
    Q_PROPERTY(bool DoublePass READ doublePass WRITE setDoublePass)
    Q_PROPERTY(int MaxMemSize READ maxMemSize WRITE setMaxMemSize)
    Q_PROPERTY(bool PrintIfEmpty READ printIfEmpty WRITE setPrintIfEmpty)
    Q_PROPERTY(bool SilentMode READ silentMode WRITE setSilentMode)
    Q_PROPERTY(bool UseFileCache READ useFileCache WRITE setUseFileCache)
    Q_PROPERTY(QString TempDir READ tempDir WRITE setTempDir)

public:
    explicit TfrxEngineOptions(QObject *parent = nullptr) : QObject(parent) {}
    bool convertNulls() const { return m_convertNulls; }
    void setConvertNulls(bool v) { m_convertNulls = v; }
    bool doublePass() const { return m_doublePass; }
    void setDoublePass(bool v) { m_doublePass = v; }
    int maxMemSize() const { return m_maxMemSize; }
    void setMaxMemSize(int v) { m_maxMemSize = v; }
    bool printIfEmpty() const { return m_printIfEmpty; }
    void setPrintIfEmpty(bool v) { m_printIfEmpty = v; }
    bool silentMode() const { return m_silent; }
    void setSilentMode(bool v) { m_silent = v; }
    bool useFileCache() const { return m_fileCache; }
    void setUseFileCache(bool v) { m_fileCache = v; }
    QString tempDir() const { return m_tempDir; }
    void setTempDir(const QString &v) { m_tempDir = v; }
    void assign(const TfrxEngineOptions &o) { assignSettings(*this, o); }

private:
    bool m_convertNulls = true, m_doublePass = false;
    int m_maxMemSize = 10000000;
    bool m_printIfEmpty = true, m_silent = false, m_fileCache = false;
    QString m_tempDir;
};

class TfrxPreviewOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AllowEdit READ allowEdit WRITE setAllowEdit)
    Q_PROPERTY(PreviewButtons Buttons READ buttons WRITE setButtons)
    Q_PROPERTY(bool Maximized READ maximized WRITE setMaximized)
    Q_PROPERTY(bool Modal READ modal WRITE setModal)
    Q_PROPERTY(bool OutlineVisible READ outlineVisible WRITE setOutlineVisible)
    Q_PROPERTY(int OutlineWidth READ outlineWidth WRITE setOutlineWidth)
    Q_PROPERTY(bool ShowCaptions READ showCaptions WRITE setShowCaptions)
    Q_PROPERTY(double Zoom READ zoom WRITE setZoom)
    Q_PROPERTY(ZoomMode ZoomMode READ zoomMode WRITE setZoomMode)

public:
    enum PreviewButton {
        pbPrint = 0x1,
        pbLoad = 0x2,
        pbSave = 0x4,
        pbExport = 0x8,
        pbZoom = 0x10,
        pbFind = 0x20,
        pbOutline = 0x40,
        pbPageSetup = 0x80,
        pbTools = 0x100,
        pbEdit = 0x200,
        pbNavigator = 0x400,
    };
    Q_DECLARE_FLAGS(PreviewButtons, PreviewButton)
    Q_FLAG(PreviewButtons)
    enum ZoomMode { zmDefault, zmWholePage, zmPageWidth, zmManyPages };
    Q_ENUM(ZoomMode)
    static constexpr int AllButtons = 0x7FF;

    explicit TfrxPreviewOptions(QObject *parent = nullptr) : QObject(parent) {}
    bool allowEdit() const { return m_allowEdit; }
    void setAllowEdit(bool v) { m_allowEdit = v; }
    PreviewButtons buttons() const { return m_buttons; }
    void setButtons(PreviewButtons v) { m_buttons = v; }
    bool maximized() const { return m_maximized; }
    void setMaximized(bool v) { m_maximized = v; }
    bool modal() const { return m_modal; }
    void setModal(bool v) { m_modal = v; }
    bool outlineVisible() const { return m_outlineVisible; }
    void setOutlineVisible(bool v) { m_outlineVisible = v; }
    int outlineWidth() const { return m_outlineWidth; }
    void setOutlineWidth(int v) { m_outlineWidth = v; }
    bool showCaptions() const { return m_showCaptions; }
    void setShowCaptions(bool v) { m_showCaptions = v; }
    double zoom() const { return m_zoom; }
    void setZoom(double v) { m_zoom = v; }
    ZoomMode zoomMode() const { return m_zoomMode; }
    void setZoomMode(ZoomMode v) { m_zoomMode = v; }
    void assign(const TfrxPreviewOptions &o) { assignSettings(*this, o); }

private:
    bool m_allowEdit = true;
    PreviewButtons m_buttons = PreviewButtons(AllButtons);
    bool m_maximized = true, m_modal = true, m_outlineVisible = false;
    int m_outlineWidth = 120;
    bool m_showCaptions = false;
    double m_zoom = 1.0;
    ZoomMode m_zoomMode = zmDefault;
};

class TfrxPrintOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Copies READ copies WRITE setCopies)
    Q_PROPERTY(bool Collate READ collate WRITE setCollate)
    Q_PROPERTY(QString PageNumbers READ pageNumbers WRITE setPageNumbers)
    Q_PROPERTY(QString Printer READ printer WRITE setPrinter)
    Q_PROPERTY(PrintPages PrintPages READ printPages WRITE setPrintPages)
    Q_PROPERTY(bool ShowDialog READ showDialog WRITE setShowDialog)

public:
    enum PrintPages { ppAll, ppOdd, ppEven };
    Q_ENUM(PrintPages)

    explicit TfrxPrintOptions(QObject *parent = nullptr) : QObject(parent) {}
    int copies() const { return m_copies; }
    void setCopies(int v) { m_copies = v; }
    bool collate() const { return m_collate; }
    void setCollate(bool v) { m_collate = v; }
    QString pageNumbers() const { return m_pageNumbers; }
    void setPageNumbers(const QString &v) { m_pageNumbers = v; }
    QString printer() const { return m_printer; }
    void setPrinter(const QString &v) { m_printer = v; }
    PrintPages printPages() const { return m_printPages; }
    void setPrintPages(PrintPages v) { m_printPages = v; }
    bool showDialog() const { return m_showDialog; }
    void setShowDialog(bool v) { m_showDialog = v; }
    void reset();

private:
    int m_copies = 1;
    bool m_collate = true;
    QString m_pageNumbers;
    QString m_printer = QStringLiteral("预设");
    PrintPages m_printPages = ppAll;
    bool m_showDialog = true;
};

class TfrxReportOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Author READ author WRITE setAuthor)
    Q_PROPERTY(double CreateDate READ createDate WRITE setCreateDate)
    Q_PROPERTY(QString Description READ description WRITE setDescription)
    Q_PROPERTY(double LastChange READ lastChange WRITE setLastChange)
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(QString VersionBuild READ versionBuild WRITE setVersionBuild)
    Q_PROPERTY(QString VersionMajor READ versionMajor WRITE setVersionMajor)
    Q_PROPERTY(QString VersionMinor READ versionMinor WRITE setVersionMinor)
    Q_PROPERTY(QString VersionRelease READ versionRelease WRITE setVersionRelease)

public:
    explicit TfrxReportOptions(QObject *parent = nullptr);
    QString author() const { return m_author; }
    void setAuthor(const QString &v) { m_author = v; }
    double createDate() const { return m_createDate; }
    void setCreateDate(double v) { m_createDate = v; }
    QString description() const { return m_description; }
    void setDescription(const QString &v) { m_description = v; }
    double lastChange() const { return m_lastChange; }
    void setLastChange(double v) { m_lastChange = v; }
    QString name() const { return m_name; }
    void setName(const QString &v) { m_name = v; }
    QString versionBuild() const { return m_vb; }
    void setVersionBuild(const QString &v) { m_vb = v; }
    QString versionMajor() const { return m_vmaj; }
    void setVersionMajor(const QString &v) { m_vmaj = v; }
    QString versionMinor() const { return m_vmin; }
    void setVersionMinor(const QString &v) { m_vmin = v; }
    QString versionRelease() const { return m_vr; }
    void setVersionRelease(const QString &v) { m_vr = v; }
    // Dates to now, texts empty.
    void reset();

private:
    QString m_author;
    double m_createDate = 0;
    QString m_description;
    double m_lastChange = 0;
    QString m_name, m_vb, m_vmaj, m_vmin, m_vr;
};

// One entry of the report's dataset list.
class TfrxDataSetItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(mzsf::reporting::TfrxDataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(QString DataSetName READ dataSetName WRITE setDataSetName)
public:
    Q_INVOKABLE explicit TfrxDataSetItem(QObject *parent = nullptr) : QObject(parent) {}
    TfrxDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TfrxDataSet *v) { m_dataSet = v; }
    QString dataSetName() const { return m_name; }
    void setDataSetName(const QString &v) { m_name = v; }

private:
    QPointer<TfrxDataSet> m_dataSet;
    QString m_name;
};

// A named report variable; its value is an expression.
class TfrxVariable : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(QString Value READ value WRITE setValue)
public:
    Q_INVOKABLE explicit TfrxVariable(QObject *parent = nullptr) : QObject(parent) {}
    QString name() const { return m_name; }
    void setName(const QString &v) { m_name = v; }
    QString value() const { return m_value; }
    void setValue(const QString &v) { m_value = v; }

private:
    QString m_name, m_value;
};

// A named style: font, frame and fill that views may share. The fill is Color, or in newer
// definitions Fill.BackColor.
class TfrxStyleItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(mzsf::TFont *Font READ font)
    Q_PROPERTY(mzsf::reporting::TfrxFrame *Frame READ frame)
    Q_PROPERTY(mzsf::reporting::TfrxBrushFill *Fill READ fill)
public:
    Q_INVOKABLE explicit TfrxStyleItem(QObject *parent = nullptr);
    QString name() const { return m_name; }
    void setName(const QString &v) { m_name = v; }
    int color() const { return m_color; }
    void setColor(int v) { m_color = v; }
    TFont *font() const { return m_font; }
    TfrxFrame *frame() const { return m_frame; }
    TfrxBrushFill *fill() const { return m_fill; }
    // What views of this style are filled with.
    int fillColor() const;

private:
    QString m_name;
    int m_color = 536870911;
    TFont *m_font;
    TfrxFrame *m_frame;
    TfrxBrushFill *m_fill;
};

// What the report pack hands the user interface (installed by the ui layer): the report
// error box, and the preview.
struct ReportErrorBox {
    QString caption; // "错误"
    QString text;    // "发生下列的错误:" + "\n" + each line + "\n"
};
using ErrorBoxHandler = std::function<void(const ReportErrorBox &)>;
void setErrorBoxHandler(ErrorBoxHandler handler);
ErrorBoxHandler errorBoxHandler();

class TfrxReport;
using ShowReportHandler = std::function<void(TfrxReport &report)>;
void setShowReportHandler(ShowReportHandler handler);

// Told after each page is finished while preparing; returning false (or setting the
// report's cancel flag) ends the run like the user's cancel.
using ProgressHandler = std::function<bool(TfrxReport &report, int pagesBuilt)>;

// Follows one build of any report in the process (the preview's progress window): made
// when prepareReport starts building, told after each finished page, destroyed the moment
// the build ends, however it ends (done, cancelled, failed), before the error box shows.
class BuildProgress {
public:
    virtual ~BuildProgress() = default;
    // Returning false ends the run like the user's cancel.
    virtual bool pageFinished(int pagesBuilt) = 0;
    // Told while work goes on between pages: between bands and from a running script's
    // checks, many times a second. It must be cheap; false cancels as above.
    virtual bool working(int pagesBuilt) { return true; }
};
// Makes the follower of a build that is starting; may return null to leave it unfollowed.
using BuildProgressHandler = std::function<std::unique_ptr<BuildProgress>(TfrxReport &report)>;
// Installs the process-wide follower of builds, like setShowReportHandler; returns the one
// before. A report's own setProgressHandler is told first, and both can cancel.
BuildProgressHandler setBuildProgressHandler(BuildProgressHandler handler);

// Follows one load of a definition file (the preview's progress window), like BuildProgress a
// build: made when loadFromFile starts reading the file, destroyed the moment loading ends,
// however it ends.
class LoadProgress {
public:
    virtual ~LoadProgress() = default;
    // Told after each piece of the file, many times a second: the bytes read so far and the
    // file's size. It must be cheap; false cancels the load.
    virtual bool bytesRead(qint64 done, qint64 total) = 0;
};
using LoadProgressHandler = std::function<std::unique_ptr<LoadProgress>(TfrxReport &report)>;
// Installs the process-wide follower of loads; returns the one before.
LoadProgressHandler setLoadProgressHandler(LoadProgressHandler handler);

class TfrxReport : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Version READ version WRITE setVersion)
    Q_PROPERTY(mzsf::reporting::TfrxDataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(QString DataSetName READ dataSetName WRITE setDataSetName)
    Q_PROPERTY(bool DotMatrixReport READ dotMatrixReport WRITE setDotMatrixReport)
    Q_PROPERTY(QString IniFile READ iniFile WRITE setIniFile)
    Q_PROPERTY(mzsf::reporting::TfrxEngineOptions *EngineOptions READ engineOptions)
    Q_PROPERTY(mzsf::reporting::TfrxPreviewOptions *PreviewOptions READ previewOptions)
    Q_PROPERTY(mzsf::reporting::TfrxPrintOptions *PrintOptions READ printOptions)
    Q_PROPERTY(mzsf::reporting::TfrxReportOptions *ReportOptions READ reportOptions)
    Q_PROPERTY(QString ScriptLanguage READ scriptLanguage WRITE setScriptLanguage)
    Q_PROPERTY(mzsf::TStrings *ScriptText READ scriptText)
    Q_PROPERTY(mzsf::TCollection *Datasets READ datasets)
    Q_PROPERTY(mzsf::TCollection *Variables READ variables)
    Q_PROPERTY(mzsf::TCollection *Style READ styles)
    Q_PROPERTY(QString OnStartReport READ onStartReport WRITE setOnStartReport)
    Q_PROPERTY(QString OnStopReport READ onStopReport WRITE setOnStopReport)

public:
    explicit TfrxReport(TComponent *owner = nullptr);
    ~TfrxReport() override;

    QString version() const { return m_version; }
    void setVersion(const QString &v) { m_version = v; }
    TfrxDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TfrxDataSet *v);
    QString dataSetName() const { return m_dataSetName; }
    void setDataSetName(const QString &v) { m_dataSetName = v; }
    bool dotMatrixReport() const { return m_dotMatrix; }
    void setDotMatrixReport(bool v) { m_dotMatrix = v; }
    QString iniFile() const { return m_iniFile; }
    void setIniFile(const QString &v) { m_iniFile = v; }
    TfrxEngineOptions *engineOptions() const { return m_engine; }
    TfrxPreviewOptions *previewOptions() const { return m_preview; }
    TfrxPrintOptions *printOptions() const { return m_print; }
    TfrxReportOptions *reportOptions() const { return m_reportOptions; }
    QString scriptLanguage() const { return m_scriptLanguage; }
    void setScriptLanguage(const QString &v) { m_scriptLanguage = v; }
    TStrings *scriptText() const { return m_script; }
    TCollection *datasets() const { return m_datasets; }
    TCollection *variables() const { return m_variables; }
    TCollection *styles() const { return m_styles; }
    QString onStartReport() const { return m_onStart; }
    void setOnStartReport(const QString &v) { m_onStart = v; }
    QString onStopReport() const { return m_onStop; }
    void setOnStopReport(const QString &v) { m_onStop = v; }

    // The definition's pages, in order.
    QList<TfrxPage *> pages() const;
    // A report object by name, ignoring letter case.
    TfrxComponent *findObject(const QString &name) const;
    // An entry of the style sheet by name, ignoring letter case; null when none has it.
    TfrxStyleItem *findStyle(const QString &name) const;
    // The dataset an alias names among the datasets this report can see: the dataset
    // components of the report's owner first, then every other one alive. Letter case is
    // ignored; null when none matches.
    TfrxDataSet *findDataSetByAlias(const QString &alias) const;
    // Entry of the report's dataset list for an alias; null when it is not listed.
    TfrxDataSet *listedDataSet(const QString &alias) const;
    // A dataset given to this report for its runs under its alias (rows an application binds
    // to a name the definition uses): found before any other of that alias, across loads.
    void bindDataSet(TfrxDataSet *ds);

    // The definition: emptied to defaults, read from and written to definition files.
    void clear();
    // Loading steps: empties the definition, returns false (and loads nothing) when the
    // file does not exist; raises "Cannot open file" and "Invalid file format", and EAbort
    // when the load's follower cancels. Either load, when it fails, leaves the empty
    // definition.
    bool loadFromFile(const QString &fileName, bool exceptionIfNotFound = false);
    void loadFromText(const QString &xml);
    // A definition file's bytes, decoded as loadFromFile decodes them.
    void loadFromBytes(const QByteArray &bytes);
    void saveToFile(const QString &fileName) const;
    QString saveToText() const;
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &v) { m_fileName = v; }
    // The definition a file made from another one is read over, where the file does not name
    // it: kept across loads.
    QString parentReport() const { return m_parentReport; }
    void setParentReport(const QString &file) { m_parentReport = file; }

    // Preparing: builds the pages; true when no error was collected. The report error box
    // is shown (unless SilentMode) when lines were collected.
    bool prepareReport(bool clearLastReport = true);
    // Shows the prepared report through the installed handler (the preview window).
    void showReport();
    void showPreparedReport();

    PreparedReport &preparedReport() { return *m_prepared; }
    const PreparedReport &preparedReport() const { return *m_prepared; }

    // Collected error lines: sorted, each once.
    const QStringList &errors() const { return m_errors; }
    void addError(const QString &line);
    void clearErrors() { m_errors.clear(); }
    // The error box text for the collected lines.
    QString errorText() const;

    // Progress and cancel while preparing. progressHandler() is what the builder calls after
    // each page: this report's own handler and the build's process-wide follower.
    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }
    const ProgressHandler &progressHandler() const;
    // Whether prepareReport is building right now.
    bool building() const { return m_building > 0; }
    void cancel() { m_terminated = true; }
    // Between pages: tells the build's follower that work goes on (it may show the progress
    // window and see its Cancel); false once the run is cancelled.
    bool keepAlive(int pagesBuilt)
    {
        if (m_build && !m_terminated && !m_build->working(pagesBuilt))
            m_terminated = true;
        return !m_terminated;
    }
    bool terminated() const { return m_terminated; }
    // The last preparing ended when the user cancelled one of the report's dialog pages:
    // nothing was built, and there is nothing to show.
    bool dialogCancelled() const { return m_dialogCancelled; }
    void setDialogCancelled(bool v) { m_dialogCancelled = v; }
    // What the user entered in the dialog pages the last time they were shown. A build that
    // reuses it (the preview's page setup, building the same report again) puts it back in
    // the controls rather than showing the dialogs once more.
    struct EnteredValue {
        QPointer<TfrxComponent> control;
        int property;
        QVariant value;
    };
    QList<EnteredValue> &enteredValues() { return m_entered; }
    bool reuseEnteredValues() const { return m_reuseEntered; }
    void setReuseEnteredValues(bool v) { m_reuseEntered = v; }
    void setTerminated(bool v) { m_terminated = v; }
    // What the pages one build prepares may hold in memory, roughly, in bytes; past it the
    // build ends with a line. 0, the default, is as much as the report's scripts may hold.
    void setPreparedMemoryBudget(std::int64_t bytes) { m_preparedBudget = bytes; }
    std::int64_t preparedMemoryBudget() const { return m_preparedBudget; }

    TComponent *childOwner() override { return this; }
    void insertChild(TComponent *child) override;
    void notification(TComponent *component) override;
    void loaded() override;

    // Links every DataSetName in the definition to its dataset through the alias.
    void resolveDataSetNames();

    // Events the definition names that this system does not raise, as read from the file.
    struct UnsupportedEvent {
        QString object, event, handler;
    };
    const QList<UnsupportedEvent> &unsupportedEvents() const { return m_unsupportedEvents; }
    void addUnsupportedEvent(UnsupportedEvent e) { m_unsupportedEvents.append(std::move(e)); }

    // What the loader passed over, as read from the file: objects of classes it does not know
    // (name is the class), and settings it does not keep (name is the path, of an object of
    // class meta).
    struct PassedOver {
        QString object;
        const QMetaObject *meta = nullptr;
        QString name, value;
    };
    const QList<PassedOver> &skippedObjects() const { return m_skippedObjects; }
    void addSkippedObject(PassedOver o) { m_skippedObjects.append(std::move(o)); }
    const QList<PassedOver> &skippedSettings() const { return m_skippedSettings; }
    void addSkippedSetting(PassedOver s) { m_skippedSettings.append(std::move(s)); }

private:
    friend class Fr3Reader;
    void showErrors();

    QString m_version;
    TfrxDataSet *m_dataSet = nullptr;
    QString m_dataSetName;
    bool m_dotMatrix = false;
    QString m_iniFile = QStringLiteral("\\Software\\Reports");
    TfrxEngineOptions *m_engine;
    TfrxPreviewOptions *m_preview;
    TfrxPrintOptions *m_print;
    TfrxReportOptions *m_reportOptions;
    QString m_scriptLanguage = QStringLiteral("PascalScript");
    TStrings *m_script;
    TCollection *m_datasets;
    TCollection *m_variables;
    TCollection *m_styles;
    QString m_onStart, m_onStop;
    QList<TfrxPage *> m_pages;
    QString m_fileName;
    QString m_parentReport;
    std::unique_ptr<PreparedReport> m_prepared;
    QStringList m_errors;
    QList<UnsupportedEvent> m_unsupportedEvents;
    QList<PassedOver> m_skippedObjects, m_skippedSettings;
    QList<QPointer<TfrxDataSet>> m_bound;
    ProgressHandler m_progress;
    BuildProgress *m_build = nullptr; // follower of the running build, if any
    ProgressHandler m_pageFinished;   // m_progress, then m_build
    int m_building = 0;
    bool m_terminated = false;
    bool m_dialogCancelled = false;
    bool m_reuseEntered = false;
    QList<EnteredValue> m_entered;
    std::int64_t m_preparedBudget = 0;
};

// Registers the report pack's classes with the class registry (window definitions and
// report files name them).
void registerClasses();

} // namespace mzsf::reporting

Q_DECLARE_OPERATORS_FOR_FLAGS(mzsf::reporting::TfrxPreviewOptions::PreviewButtons)
