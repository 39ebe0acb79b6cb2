#pragma once

// Where a report names one of its objects by text: expressions in memo texts
// ([Memo1.Text]), conditions and expressions of views and bands, a memo's
// FlowTo, and the script. A rename offers to change them along with the object.

#include <QString>

namespace mzsf::reporting {
class TfrxReport;
}

namespace mzsf::designer {

// The places that name `from`; with `apply`, each is changed to name `to`.
int renameReferences(reporting::TfrxReport &report, const QString &from, const QString &to, bool apply);

// `text` with every whole identifier `from` (any case, as the script language
// reads names) outside strings and comments changed to `to`; *count gets the
// number of changes.
QString replaceIdentifier(const QString &text, const QString &from, const QString &to, int *count, bool script);

} // namespace mzsf::designer
