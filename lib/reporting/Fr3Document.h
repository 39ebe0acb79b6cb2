#pragma once

// A definition file kept as it was read, so that saving an edited report changes only what
// the edit changed: settings this system does not know, objects of unknown classes, the order
// of attributes and the layout of the text all stay as they were, byte for byte, in whichever
// encoding each value was. A report saved without a change gives back the very bytes that
// were read.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace mzsf::reporting {

class TfrxReport;

class Fr3Document {
public:
    // Remembers the file's bytes and the settings of `report` just after reading them.
    void capture(const QByteArray &original, const TfrxReport &report);
    bool isEmpty() const { return m_original.isEmpty(); }
    const QByteArray &original() const { return m_original; }

    // The file for `report` as it is now. `renamed` maps names the file had to the names those
    // objects have now, so that a renamed object keeps its element and every attribute.
    QByteArray save(const TfrxReport &report, const QHash<QString, QString> &renamed = {}) const;

private:
    QByteArray m_original;
    // The report as written just after reading, as UTF-8: held for as long as the file is
    // open, so in its smaller form, like the original, which is decoded only when saving.
    QByteArray m_captured;
};

} // namespace mzsf::reporting
