#pragma once

// The report definition file: XML whose root element TfrxReport carries the report's
// settings as attributes (dotted paths for nested ones), then Datasets, Variables and Style
// (Styles in newer files), then one element per page and, nested, per object, named by
// class; a memo may hold its display formats as a collection Formats.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QIODevice;

namespace mzsf {
class TComponent;
}

namespace mzsf::reporting {

class TfrxReport;
class TfrxComponent;

using ObjectFactory = std::function<TComponent *(TComponent *owner)>;
// The report object classes a definition may hold, by class name.
const QList<QPair<QString, ObjectFactory>> &reportObjectClasses();
// Null for a class that is not a report object class.
TfrxComponent *createReportObject(const QString &className, TComponent *owner);

class Fr3Reader {
public:
    // Told after each piece of the file: the bytes read so far and the file's size. Returning
    // false ends the read with EAbort.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    explicit Fr3Reader(TfrxReport &report) : m_report(report) {}
    // Reads into the (emptied) report. Raises "Invalid file format"; collects
    // "不明的类别 <class>" for objects of unknown classes. The text is UTF-8 when all of it
    // is (a byte-order mark aside), whatever its declaration says; else each value is UTF-8
    // where its bytes are, and in the ANSI code page where they are not.
    void read(const QByteArray &bytes);
    // The same from an open file, read from its start a piece at a time: besides what the
    // definition keeps, no more of the file is held than a piece and the attribute being read.
    void read(QIODevice &file, const Progress &progress = {});

private:
    TfrxReport &m_report;
};

class Fr3Writer {
public:
    static QString write(const TfrxReport &report);
};

// The shortest text that reads back as the same double.
QString doubleText(double v);

} // namespace mzsf::reporting
