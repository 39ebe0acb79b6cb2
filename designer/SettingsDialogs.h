#pragma once

// The settings of a page (paper, orientation, margins, columns) and of a band
// (a data band's dataset and row count, a group's condition) in dialogs. A
// dialog gives back the settings the user changed, as paths and texts the
// definition files use; the window writes them as one undoable change.

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

class QWidget;

namespace mzsf::reporting {
class TfrxBand;
class TfrxReportPage;
} // namespace mzsf::reporting

namespace mzsf::designer {

using SettingChanges = QList<QPair<QString, QString>>;

// Empty when cancelled or nothing changed.
SettingChanges editPageSettings(const reporting::TfrxReportPage &page, QWidget *parent);

// `datasets`: the aliases a data band may use; `editExpression` edits a
// condition in the expression editor, returning false when cancelled.
SettingChanges editBandSettings(const reporting::TfrxBand &band, const QStringList &datasets,
                                const std::function<bool(QString &expression)> &editExpression, QWidget *parent);

} // namespace mzsf::designer
