/*
 * Holds a report definition, loads and saves it, and turns it into prepared pages. Loading empties
 * the definition, lets a reader fill it, and puts back the application's own options; dataset
 * names become links through one alias search. Preparing checks those links, runs the engine with
 * a follower attached, then shows the collected error lines. The user interface plugs in through
 * process-wide handler slots, so nothing here depends on a window. A definition has to be loaded
 * and its dataset names resolved before it is prepared, and prepared before it is shown.
 */
#include "reporting/TfrxReport.h"

#include "component/ClassRegistry.h"
#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "reporting/DataComponents.h"
#include "reporting/PageBuilder.h"
#include "reporting/Fr3Format.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace mzsf::reporting {

namespace {
// The handler slots are function-local statics, built on first use, so a handler can be installed
// during static initialisation of another source file. Assigning to a slot takes no lock.
ErrorBoxHandler &errorHandlerSlot()
{
    static ErrorBoxHandler h;
    return h;
}
ShowReportHandler &showHandlerSlot()
{
    static ShowReportHandler h;
    return h;
}
BuildProgressHandler &buildProgressSlot()
{
    static BuildProgressHandler h;
    return h;
}
LoadProgressHandler &loadProgressSlot()
{
    static LoadProgressHandler h;
    return h;
}
} // namespace

BuildProgressHandler setBuildProgressHandler(BuildProgressHandler handler)
{
    // After the swap the parameter holds the previous handler, which is handed back so the caller
    // can reinstall it later.
    std::swap(handler, buildProgressSlot());
    return handler;
}

LoadProgressHandler setLoadProgressHandler(LoadProgressHandler handler)
{
    std::swap(handler, loadProgressSlot());
    return handler;
}

void setErrorBoxHandler(ErrorBoxHandler handler)
{
    errorHandlerSlot() = std::move(handler);
}

ErrorBoxHandler errorBoxHandler()
{
    return errorHandlerSlot();
}

void setShowReportHandler(ShowReportHandler handler)
{
    showHandlerSlot() = std::move(handler);
}

// These values repeat the member initialisers in the class. Change both together, or a cleared
// report will differ from a new one.
void TfrxPrintOptions::reset()
{
    m_copies = 1;
    m_collate = true;
    m_pageNumbers.clear();
    m_printer = QStringLiteral("预设");
    m_printPages = ppAll;
    m_showDialog = true;
}

TfrxReportOptions::TfrxReportOptions(QObject *parent) : QObject(parent)
{
    reset();
}

void TfrxReportOptions::reset()
{
    // One clock reading serves both dates, so a fresh definition has equal creation and change
    // dates.
    m_createDate = m_lastChange = dayNumberFromDateTime(QDateTime::currentDateTime());
    m_author.clear();
    m_description.clear();
    m_name.clear();
    m_vb.clear();
    m_vmaj.clear();
    m_vmin.clear();
    m_vr.clear();
}

TfrxStyleItem::TfrxStyleItem(QObject *parent)
    : QObject(parent), m_font(new TFont(this)), m_frame(new TfrxFrame(this)), m_fill(new TfrxBrushFill(this))
{
    m_font->setName(QStringLiteral("Arial"));
    m_font->setHeight(-13);
    m_font->setColor(0);
}

int TfrxStyleItem::fillColor() const
{
    // A brush colour of clNone means the fill gives no colour, and the plain Color counts instead.
    // With Color 255 and a back colour of clNone the result is 255; with a back colour of 0 it is
    // 0.
    return m_fill->backColor() != clNone ? m_fill->backColor() : m_color;
}

TfrxReport::TfrxReport(TComponent *owner)
    : TComponent(owner), m_engine(new TfrxEngineOptions(this)), m_preview(new TfrxPreviewOptions(this)),
      m_print(new TfrxPrintOptions(this)), m_reportOptions(new TfrxReportOptions(this)), m_script(new TStrings(this)),
      m_datasets(new TCollection(&TfrxDataSetItem::staticMetaObject, this)),
      m_variables(new TCollection(&TfrxVariable::staticMetaObject, this)),
      m_styles(new TCollection(&TfrxStyleItem::staticMetaObject, this)), m_prepared(std::make_unique<PreparedReport>())
{
    m_script->setStrings({QStringLiteral("begin"), QString(), QStringLiteral("end.")});
    // Joins the report's own handler and the build's follower into one call. The first to return
    // false stops the chain, so a follower is not told of a page on which the report's handler
    // already cancelled. m_build is read at call time, so the same function object serves
    // successive builds.
    m_pageFinished = [this](TfrxReport &report, int pagesBuilt) {
        bool go = true;
        if (m_progress)
            go = m_progress(report, pagesBuilt);
        if (go && m_build)
            go = m_build->pageFinished(pagesBuilt);
        return go;
    };
}

// Freed pages call back into notification(), which uses m_pages and m_dataSet. Those members no
// longer exist once the base destructor runs, so the objects must be destroyed in this body.
TfrxReport::~TfrxReport()
{
    // Objects go first, while the report is still whole.
    destroyComponents();
}

void TfrxReport::setDataSet(TfrxDataSet *v)
{
    // The old dataset must stop watching for this report before the pointer changes. Setting the
    // same dataset again removes the registration and makes it anew.
    if (m_dataSet)
        m_dataSet->removeFreeNotification(this);
    m_dataSet = v;
    if (m_dataSet)
        m_dataSet->freeNotification(this);
}

void TfrxReport::notification(TComponent *component)
{
    if (component == m_dataSet)
        m_dataSet = nullptr;
    // Told from the page's base destructor: compare addresses, the page is no TfrxPage now.
    m_pages.removeIf([component](TfrxPage *p) { return static_cast<TComponent *>(p) == component; });
}

// Adds pages to the ordered list and ignores other children. The contains() test keeps a page from
// being listed twice, and the free notification lets notification() drop it when it is deleted
// elsewhere.
void TfrxReport::insertChild(TComponent *child)
{
    if (auto *p = qobject_cast<TfrxPage *>(child); p && !m_pages.contains(p)) {
        m_pages.append(p);
        p->freeNotification(this);
    }
}

void TfrxReport::loaded()
{
    TComponent::loaded();
    resolveDataSetNames();
}

QList<TfrxPage *> TfrxReport::pages() const
{
    return m_pages;
}

TfrxStyleItem *TfrxReport::findStyle(const QString &name) const
{
    for (QObject *o : m_styles->items())
        if (auto *style = static_cast<TfrxStyleItem *>(o); style->name().compare(name, Qt::CaseInsensitive) == 0)
            return style;
    return nullptr;
}

TfrxComponent *TfrxReport::findObject(const QString &name) const
{
    return qobject_cast<TfrxComponent *>(findComponent(name));
}

// Searches from the nearest source to the farthest: bound datasets, the definition's own, those of
// the report's owner, then every living one. The first match wins, so this order decides which of
// several datasets with the same alias is used. An empty alias is refused at once, as it would
// otherwise match a dataset that has no alias.
TfrxDataSet *TfrxReport::findDataSetByAlias(const QString &alias) const
{
    if (alias.isEmpty())
        return nullptr;
    for (TfrxDataSet *ds : m_bound)
        if (ds && ds->userName().compare(alias, Qt::CaseInsensitive) == 0)
            return ds;
    // The definition's own data components, after what the application binds in their place.
    for (TComponent *c : components())
        if (auto *ds = qobject_cast<TfrxDataSet *>(c); ds && ds->userName().compare(alias, Qt::CaseInsensitive) == 0)
            return ds;
    if (TComponent *o = owner()) {
        for (TComponent *c : o->components())
            if (auto *ds = qobject_cast<TfrxDataSet *>(c);
                ds && ds->userName().compare(alias, Qt::CaseInsensitive) == 0)
                return ds;
    }
    for (TfrxDataSet *ds : TfrxDataSet::all())
        if (ds->userName().compare(alias, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

void TfrxReport::bindDataSet(TfrxDataSet *ds)
{
    // Entries whose dataset has been destroyed are dropped here. Prepending makes the latest
    // binding win over an earlier one with the same alias.
    m_bound.removeIf([](const QPointer<TfrxDataSet> &p) { return !p; });
    m_bound.prepend(ds);
}

TfrxDataSet *TfrxReport::listedDataSet(const QString &alias) const
{
    for (QObject *o : m_datasets->items()) {
        auto *item = static_cast<TfrxDataSetItem *>(o);
        // Compares the alias of the linked dataset, not the name stored in the entry, so an entry
        // that is not yet resolved is never found.
        if (TfrxDataSet *ds = item->dataSet(); ds && ds->userName().compare(alias, Qt::CaseInsensitive) == 0)
            return ds;
    }
    return nullptr;
}

// A stored name takes precedence over an existing link: if the name finds nothing, the link
// becomes null, which prepareReport later reports for list entries. An entry with a link but no
// name takes its name from the dataset. Bands and views without a name keep the link they have.
void TfrxReport::resolveDataSetNames()
{
    for (QObject *o : m_datasets->items()) {
        auto *item = static_cast<TfrxDataSetItem *>(o);
        if (!item->dataSetName().isEmpty())
            item->setDataSet(findDataSetByAlias(item->dataSetName()));
        else if (item->dataSet())
            item->setDataSetName(item->dataSet()->userName());
    }
    if (!m_dataSetName.isEmpty())
        setDataSet(findDataSetByAlias(m_dataSetName));
    for (TComponent *c : components()) {
        if (auto *band = qobject_cast<TfrxDataBand *>(c)) {
            if (!band->dataSetName().isEmpty())
                band->setDataSet(findDataSetByAlias(band->dataSetName()));
        } else if (auto *view = qobject_cast<TfrxView *>(c)) {
            if (!view->dataSetName().isEmpty())
                view->setDataSet(findDataSetByAlias(view->dataSetName()));
        }
    }
}

// Keeps what belongs to the application or to earlier runs: bound datasets, error lines, prepared
// pages, the parent report, the ini path and the remaining engine and preview options.
void TfrxReport::clear()
{
    // Report objects are this component's components; the report keeps none of its own.
    const QList<TComponent *> objects = components();
    // Walks a copy of the list, because deleting components changes the report's own. Going
    // backwards removes later objects before earlier ones.
    for (auto it = objects.crbegin(); it != objects.crend(); ++it)
        if (qobject_cast<TfrxComponent *>(*it) || isDataComponent(*it))
            delete *it;
    m_pages.clear();
    m_unsupportedEvents.clear();
    m_skippedObjects.clear();
    m_skippedSettings.clear();
    m_datasets->clear();
    m_variables->clear();
    m_styles->clear();
    setDataSet(nullptr);
    m_dataSetName.clear();
    m_dotMatrix = false;
    m_scriptLanguage = QStringLiteral("PascalScript");
    m_script->setStrings({QStringLiteral("begin"), QString(), QStringLiteral("end.")});
    m_print->reset();
    m_reportOptions->reset();
    m_engine->setConvertNulls(true);
    m_engine->setDoublePass(false);
    m_preview->setOutlineVisible(false);
    m_preview->setOutlineWidth(120);
    m_onStart.clear();
    m_onStop.clear();
    m_fileName.clear();
}

bool TfrxReport::loadFromFile(const QString &fileName, bool exceptionIfNotFound)
{
    // Runs before the file is looked for, so a missing file also leaves an empty definition.
    clear();
    // The box after loading lists what this file gave, not what an earlier run left.
    m_errors.clear();
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile()) {
        if (exceptionIfNotFound)
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                                  .arg(info.absoluteFilePath(), QStringLiteral("No such file or directory")));
        return false;
    }
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(info.absoluteFilePath(), file.errorString()));
    // A definition file is small; a huge one is not a definition.
    constexpr qint64 maxSize = 256 * 1024 * 1024;
    // The limit is 268435456 bytes; a file of exactly that size is still read.
    if (file.size() > maxSize)
        throw EReadError(QStringLiteral("Invalid file format"));

    // Snapshots of the application's options, since reading may overwrite them on the report.
    TfrxEngineOptions engine;
    engine.assign(*m_engine);
    TfrxPreviewOptions preview;
    preview.assign(*m_preview);
    const QString ini = m_iniFile;
    // Of those, the four a definition sets keep what the file gave, also when it failed.
    struct FromFile {
        bool convertNulls, doublePass, outlineVisible;
        int outlineWidth;
    };
    auto fromFile = [this] {
        return FromFile{m_engine->convertNulls(), m_engine->doublePass(), m_preview->outlineVisible(),
                        m_preview->outlineWidth()};
    };
    // The argument must be captured before this runs, because the two assign() calls overwrite the
    // four values. If the application set Zoom to 2 and the file sets OutlineWidth to 200, the
    // report ends with Zoom 2 and OutlineWidth 200.
    auto restore = [&](const FromFile &f) {
        m_engine->assign(engine);
        m_preview->assign(preview);
        m_iniFile = ini;
        m_engine->setConvertNulls(f.convertNulls);
        m_engine->setDoublePass(f.doublePass);
        m_preview->setOutlineVisible(f.outlineVisible);
        m_preview->setOutlineWidth(f.outlineWidth);
    };
    try {
        // Lives inside the try block, so it is destroyed before the handler below runs and before
        // the error box appears.
        const std::unique_ptr<LoadProgress> follower = loadProgressSlot() ? loadProgressSlot()(*this) : nullptr;
        Fr3Reader reader(*this);
        reader.read(file,
                    [&follower](qint64 done, qint64 total) { return !follower || follower->bytesRead(done, total); });
    } catch (...) {
        // Nothing of a definition read in part is kept.
        const FromFile f = fromFile();
        clear();
        restore(f);
        throw;
    }
    file.close();
    restore(fromFile());
    m_fileName = fileName;
    // Comes after restore(), so it is the application's SilentMode that decides whether the box
    // appears.
    showErrors();
    return true;
}

void TfrxReport::loadFromText(const QString &xml)
{
    loadFromBytes(xml.toUtf8());
}

// Does less than loadFromFile: no follower, no error box, no reset of earlier error lines and no
// restoring of options.
void TfrxReport::loadFromBytes(const QByteArray &bytes)
{
    clear();
    try {
        Fr3Reader reader(*this);
        reader.read(bytes);
    } catch (...) {
        clear();
        throw;
    }
}

QString TfrxReport::saveToText() const
{
    return Fr3Writer::write(*this);
}

void TfrxReport::saveToFile(const QString &fileName) const
{
    // The whole text is built before the output file is touched, so a failure while writing the
    // definition leaves an existing file as it was.
    const QByteArray bytes = saveToText().toUtf8();
    OutputFile f(fileName);
    f.begin();
    f.write(bytes);
    f.commit();
}

void TfrxReport::addError(const QString &line)
{
    // Ignores case first, then uses exact order to break ties. Without the tie-break, adding
    // "total" to a list of "Total", "total" would land on "Total", fail the equality test below
    // and insert a second "total".
    auto less = [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    };
    auto it = std::lower_bound(m_errors.begin(), m_errors.end(), line, less);
    if (it != m_errors.end() && *it == line)
        return;
    m_errors.insert(it, line);
}

QString TfrxReport::errorText() const
{
    QString text = QStringLiteral("发生下列的错误:") + QLatin1Char('\n');
    for (const QString &l : m_errors)
        text += l + QLatin1Char('\n');
    return text;
}

void TfrxReport::showErrors()
{
    // The lines stay in m_errors even when no box is shown, so callers can still read them.
    if (m_errors.isEmpty() || m_engine->silentMode())
        return;
    if (const ErrorBoxHandler &h = errorHandlerSlot())
        h(ReportErrorBox{QStringLiteral("错误"), errorText()});
}

// Flags are reset on entry, so a cancel() made beforehand has no effect. A run stopped through
// m_terminated can still return true; collected errors and a cancelled dialog page give false.
bool TfrxReport::prepareReport(bool clearLastReport)
{
    if (clearLastReport)
        m_prepared->clear();
    m_errors.clear();
    m_terminated = false;
    m_dialogCancelled = false;

    // Every entry of the dataset list must name a dataset.
    for (QObject *o : m_datasets->items()) {
        auto *item = static_cast<TfrxDataSetItem *>(o);
        // The link is null when the name found no dataset, or when the dataset was destroyed
        // since.
        if (!item->dataSet()) {
            QString name = item->dataSetName();
            addError(QStringLiteral("数据集 \"%1\" 不存在").arg(name));
        }
    }
    if (m_errors.isEmpty()) {
        // The follower ends with the build, whichever way it ends, and before the error box.
        struct Following {
            TfrxReport &report;
            BuildProgress *outer;
            std::unique_ptr<BuildProgress> follower;
            explicit Following(TfrxReport &r) : report(r), outer(r.m_build)
            {
                // The follower is made before any report state changes. If making it throws, the
                // destructor does not run, and nothing needs undoing.
                if (const BuildProgressHandler &make = buildProgressSlot())
                    follower = make(r);
                report.m_build = follower.get();
                ++report.m_building;
            }
            // m_build is put back before the follower member is destroyed, so it never points at a
            // dead object. Keeping the outer follower and a counter allows a nested build: the
            // count goes from 1 to 2 and back to 1, and building() stays true.
            ~Following()
            {
                --report.m_building;
                report.m_build = outer;
            }
        } following(*this);
        // Declared after the guard and so destroyed before it, while the follower is still
        // attached.
        Engine engine(*this);
        engine.run();
        m_prepared->finishPage(m_prepared->count() - 1);
    }
    showErrors();
    return m_errors.isEmpty() && !m_dialogCancelled;
}

const ProgressHandler &TfrxReport::progressHandler() const
{
    // With neither a handler nor a follower this returns the empty m_progress, so a caller can
    // test whether there is anyone to tell. The answer depends on the running build, so ask for it
    // during that build.
    return m_progress || m_build ? m_pageFinished : m_progress;
}

void TfrxReport::showReport()
{
    // The result is ignored on purpose of flow: after errors the viewer still opens with whatever
    // was prepared, while a cancelled dialog is caught in showPreparedReport.
    prepareReport(true);
    showPreparedReport();
}

void TfrxReport::showPreparedReport()
{
    if (m_dialogCancelled)
        return;
    if (const ShowReportHandler &h = showHandlerSlot())
        h(*this);
}

// The strings are lookup keys used by stored definitions, so renaming one stops files that use it
// from finding their class.
void registerClasses()
{
    ClassRegistry::add<TfrxReport>(QStringLiteral("TfrxReport"));
    ClassRegistry::add<TfrxDBDataset>(QStringLiteral("TfrxDBDataset"));
    ClassRegistry::add<TfrxMemoryDataSet>(QStringLiteral("TfrxMemoryDataSet"));
    for (const auto &[name, factory] : reportObjectClasses())
        ClassRegistry::add(name, factory);
}

} // namespace mzsf::reporting
