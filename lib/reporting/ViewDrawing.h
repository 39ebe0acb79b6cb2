#pragma once

// The prepared boxes of views whose drawing is made from a value: bar codes, two-dimensional
// codes and check boxes. The builder calls these with the value of the row; the designer with
// the view's own value or a sample, so the page it shows draws them as they print.

#include "reporting/PreparedReport.h"

#include <QString>
#include <QVector>

namespace mzsf::reporting {

class TfrxBarCodeView;
class TfrxBarcode2DView;
class TfrxCheckBoxView;

// Each appends to objs the boxes of the view drawn in box, with their styles added to out.
// The codes return the line for the report's error list when the value cannot be encoded,
// and then append nothing.
QString barCodeBoxes(const TfrxBarCodeView &view, const QString &value, const PObject &box, PreparedReport &out,
                     QVector<PObject> &objs);
QString barcode2DBoxes(const TfrxBarcode2DView &view, const QString &value, const PObject &box, PreparedReport &out,
                       QVector<PObject> &objs);
void checkBoxBoxes(const TfrxCheckBoxView &view, bool checked, const PObject &box, PreparedReport &out,
                   QVector<PObject> &objs);

} // namespace mzsf::reporting
