#pragma once

#include "SqlAst.h"

namespace mzsf::jet::sql {

// How the engine's values convert, compare and compute. Text compares in the Chinese (PRC)
// collation ignoring letter case and turns into a number where arithmetic asks for one;
// whole numbers, currency and decimals stay exact; NULL in gives NULL out.

[[noreturn]] void typeMismatch();
[[noreturn]] void overflow();

// Text as a number, a truth value or a date as the number it stands for; a type mismatch for
// text that is no number and for binary data.
Variant asNumber(const Variant &v);
// An exact number as a decimal; 0 for anything else.
Decimal toDec(const Variant &v);

// Both non-null. Throws a type mismatch for text that is no number against a number.
int compareValues(const Variant &a, const Variant &b);
// Order for ORDER BY: NULL first, values of types that do not compare by their type.
int sortCompare(const Variant &a, const Variant &b);
bool truthy(const Variant &v);
// + - * / \ MOD ^ of two values.
Variant arithmetic(const QString &op, const Variant &a, const Variant &b);
// A value as a column of type t holds it.
Variant coerce(const Variant &v, const TypeInfo &t);

} // namespace mzsf::jet::sql
