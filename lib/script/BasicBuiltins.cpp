// Built-in functions only BasicScript names, beside the shared ones it reaches under their own
// names or its aliases (Len, UCase, Mid ...).

#include "script/Intrinsics.h"

#include "script/Script.h"

#include <QHash>
#include <algorithm>

namespace mzsf::script::detail {

namespace {

using A = const Value *;

// Clamping keeps a negative count from reaching left() or right(), which take the whole string for
// one: Left("abc", -1) gives "", not "abc".
qsizetype count(const Value &v)
{
    return qsizetype(std::clamp<std::int64_t>(v.toInt(), 0, MaxStringLength));
}

Value bLeft(Ctx &, A a, int)
{
    return Value(a[0].toString().left(count(a[1])));
}
Value bRight(Ctx &, A a, int)
{
    return Value(a[0].toString().right(count(a[1])));
}

// InStr([start,] text, part): where part begins, from 1; 0 when it does not occur.
Value bInStr(Ctx &, A a, int n)
{
    const std::int64_t start = n == 3 ? a[0].toInt() : 1;
    // The optional start comes first and moves the other two along, so they are counted from the
    // end of the arguments.
    const QString s = a[n - 2].toString(), part = a[n - 1].toString();
    if (start < 1)
        runtimeError(QStringLiteral("Invalid argument"));
    // A start just past the end is still searched: in "abc", 4 looks from index 3, where only an
    // empty part can be found, and 5 gives 0.
    if (start > s.size() + 1)
        return Value(std::int64_t(0));
    // indexOf counts from 0 and gives -1 for no match, so adding 1 serves both: InStr(2, "banana",
    // "an") searches from index 1, finds 1 and returns 2.
    return Value(std::int64_t(s.indexOf(part, qsizetype(start - 1)) + 1));
}

Value bReplace(Ctx &, A a, int)
{
    const QString s = a[0].toString(), from = a[1].toString(), to = a[2].toString();
    // Replacing an empty text would insert `to` around every character, so the text is returned as
    // it is.
    if (from.isEmpty())
        return Value(s);
    const qsizetype times = s.count(from);
    if (s.size() + times * (to.size() - from.size()) > MaxStringLength)
        runtimeError(QStringLiteral("String too long"));
    return Value(QString(s).replace(from, to));
}

Value bSpace(Ctx &, A a, int)
{
    const std::int64_t n = a[0].toInt();
    // Checked before the string is made, so an oversized request allocates nothing; a negative
    // count gives an empty string.
    if (n > MaxStringLength)
        runtimeError(QStringLiteral("String too long"));
    return Value(QString(qsizetype(std::max<std::int64_t>(n, 0)), QLatin1Char(' ')));
}

Value bCInt(Ctx &, A a, int)
{
    return Value(a[0].toInt());
}
Value bCDbl(Ctx &, A a, int)
{
    return Value(a[0].toDouble());
}
Value bCBool(Ctx &, A a, int)
{
    return Value(a[0].toBool());
}
Value bIsNull(Ctx &, A a, int)
{
    // Empty is excluded here, so a variable not yet assigned answers True to IsEmpty and False to
    // IsNull.
    return Value(a[0].isNull() && !a[0].isEmpty());
}
Value bIsEmpty(Ctx &, A a, int)
{
    return Value(a[0].isEmpty());
}

// MsgBox text [, buttons [, title]]: the text, shown as ShowMessage shows it.
NodeP msgBox(IntrinsicCall &c)
{
    auto n = std::make_unique<ShowMessageNode>(c.at);
    n->text = std::move(c.args[0]);
    n->type = ST::Void;
    return n;
}

using Ar = Intrinsic::Args;
using R = Intrinsic::Reach;

// Names are in lower case because findBasicIntrinsic compares them with an already lowered name.
// InStr's range of 2 to 3 arguments is what bInStr tells its two forms by.
const Intrinsic basicBuiltins[] = {
    {"msgbox", 1, 3, msgBox},
    {"left", 2, 2, builtinCall, Ar::Values, R::Always, ST::String, bLeft},
    {"right", 2, 2, builtinCall, Ar::Values, R::Always, ST::String, bRight},
    {"instr", 2, 3, builtinCall, Ar::Values, R::Always, ST::Integer, bInStr},
    {"replace", 3, 3, builtinCall, Ar::Values, R::Always, ST::String, bReplace},
    {"space", 1, 1, builtinCall, Ar::Values, R::Always, ST::String, bSpace},
    {"cint", 1, 1, builtinCall, Ar::Values, R::Always, ST::Integer, bCInt},
    {"clng", 1, 1, builtinCall, Ar::Values, R::Always, ST::Integer, bCInt},
    {"cdbl", 1, 1, builtinCall, Ar::Values, R::Always, ST::Float, bCDbl},
    {"cbool", 1, 1, builtinCall, Ar::Values, R::Always, ST::Boolean, bCBool},
    {"isnull", 1, 1, builtinCall, Ar::Values, R::Always, ST::Boolean, bIsNull},
    {"isempty", 1, 1, builtinCall, Ar::Values, R::Always, ST::Boolean, bIsEmpty},
};

} // namespace

// Expects the name in lower case and returns a pointer into the static table, which the caller
// does not own, or null when the name is not there.
const Intrinsic *findBasicIntrinsic(const QString &lowerName)
{
    for (const Intrinsic &r : basicBuiltins)
        if (lowerName == QLatin1String(r.name))
            return &r;
    return nullptr;
}

} // namespace mzsf::script::detail
