/*
 * Converts column values to display text and typed text back to values, with one class per kind of
 * column. createField picks the class from the column type. A field stores no value: reading and
 * writing go through the data set by column index, so the result depends on the current record.
 * Typed text passes through parseText, which checks it, and then setValue, which checks that the
 * field may be written. Empty text and NULL stand for each other in most kinds.
 */
#include "TField.h"

#include "TDataSet.h"
#include "core/PascalFormat.h"

#include <QLocale>
#include <limits>

namespace mzsf {

using db::FieldType;

// The column's read-only flag is just the starting value; setReadOnly can change it later. No
// QObject parent is given, so Qt does not delete the field with the data set object; closing the
// data set destroys its fields.
TField::TField(TDataSet *dataSet, const db::ColumnDesc &column, int index)
    : QObject(nullptr), m_dataSet(dataSet), m_column(column), m_index(index), m_readOnly(column.readOnly)
{
    setObjectName(column.name);
}

QChar TField::decimalSeparator()
{
    const QString dp = QLocale().decimalPoint();
    return dp.isEmpty() ? QLatin1Char('.') : dp.at(0);
}

Variant TField::value() const
{
    return m_dataSet ? m_dataSet->currentValue(m_index) : Variant();
}

// Ranges are checked in parseText, so a Variant passed here directly reaches the data set without
// the field checking it. Whether the data set is in an editing state is left to setFieldValue.
void TField::setValue(const Variant &v)
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(fieldName()));
    if (m_readOnly)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(fieldName()));
    m_dataSet->setFieldValue(m_index, v);
}

QString TField::displayTextOf(const Variant &v) const
{
    // Text has no separator to ask the locale for, and asking costs more than the text.
    if (v.type() == Variant::Type::String)
        return v.stringValue();
    return v.toString(decimalSeparator());
}

// Text is not trimmed here: a single blank is stored as a blank, and only truly empty text becomes
// NULL.
Variant TField::parseText(const QString &text) const
{
    if (text.isEmpty())
        return {};
    return Variant(text);
}

namespace {
[[noreturn]] void invalidValue(const QString &text, const char *kind)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid %2 value").arg(text, QLatin1String(kind)));
}

// Accepts the user's separator and ".", so that typed and pasted numbers both work.
QString normalizedNumber(const QString &text)
{
    QString t = text.trimmed();
    const QChar sep = TField::decimalSeparator();
    // With "," as separator, " 1,5 " becomes "1.5". Grouping marks are not removed: "1.234,5"
    // turns into "1.234.5", which is no longer a number.
    if (sep != u'.')
        t.replace(sep, QLatin1Char('.'));
    return t;
}
} // namespace

TIntegerField::TIntegerField(TDataSet *dataSet, const db::ColumnDesc &column, int index)
    : TField(dataSet, column, index)
{
    m_alignment = taRightJustify;
}

// Integers skip the base method and its locale lookup; a value held as another type still falls
// back to it.
QString TIntegerField::displayTextOf(const Variant &v) const
{
    if (v.isNull())
        return {};
    if (v.type() == Variant::Type::Int)
        return QString::number(v.intValue());
    return TField::displayTextOf(v);
}

// The limits come from the column type, not from the C++ class, so the subclasses need no
// overrides. Types not listed get the full 64-bit range. maxValue must list the same cases.
std::int64_t TIntegerField::minValue() const
{
    switch (dataType()) {
    case FieldType::Byte: return 0;
    case FieldType::SmallInt: return std::numeric_limits<std::int16_t>::min();
    case FieldType::Integer: return std::numeric_limits<std::int32_t>::min();
    default: return std::numeric_limits<std::int64_t>::min();
    }
}

std::int64_t TIntegerField::maxValue() const
{
    switch (dataType()) {
    case FieldType::Byte: return 255;
    case FieldType::SmallInt: return std::numeric_limits<std::int16_t>::max();
    case FieldType::Integer: return std::numeric_limits<std::int32_t>::max();
    default: return std::numeric_limits<std::int64_t>::max();
    }
}

// Two kinds of failure leave here. "4x", or a number too long for 64 bits, gives EConvertError,
// while "40000" in a SmallInt column parses but exceeds 32767 and gives EDatabaseError with the
// allowed range.
Variant TIntegerField::parseText(const QString &text) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok)
        invalidValue(text, "integer");
    if (v < minValue() || v > maxValue())
        throw EDatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                 .arg(v)
                                 .arg(fieldName())
                                 .arg(minValue())
                                 .arg(maxValue()));
    return Variant(std::int64_t(v));
}

QString TBooleanField::displayTextOf(const Variant &v) const
{
    if (v.isNull())
        return {};
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
}

// Matches whole words in any letter case, so "y" is true and "yep" is an error. invalidValue never
// returns, which is why nothing follows it.
Variant TBooleanField::parseText(const QString &text) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    for (const char *yes : {"True", "T", "Yes", "Y", "1"})
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return Variant(true);
    for (const char *no : {"False", "F", "No", "N", "0"})
        if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return Variant(false);
    invalidValue(text, "boolean");
}

TFloatField::TFloatField(TDataSet *dataSet, const db::ColumnDesc &column, int index) : TField(dataSet, column, index)
{
    m_alignment = taRightJustify;
}

QString TFloatField::displayTextOf(const Variant &v) const
{
    if (v.isNull())
        return {};
    // A single widened to double shows digits it never had: 0.1 becomes 0.10000000149. Values
    // marked as single therefore go to their own formatter.
    if (v.type() == Variant::Type::Double)
        return v.isSingle() ? formatSingle(v.doubleValue(), decimalSeparator())
                            : formatGeneral(v.doubleValue(), decimalSeparator());
    return TField::displayTextOf(v);
}

Variant TFloatField::parseText(const QString &text) const
{
    const QString t = normalizedNumber(text);
    if (t.isEmpty())
        return {};
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok)
        invalidValue(text, "floating point");
    return Variant(d);
}

TBCDField::TBCDField(TDataSet *dataSet, const db::ColumnDesc &column, int index) : TField(dataSet, column, index)
{
    m_alignment = taRightJustify;
}

// Used when the provider gives no precision. 19 is the digit count of the largest 64-bit currency
// value, 922337203685477.5807. The default display width adds one to this result.
int TBCDField::precision() const
{
    if (m_column.precision > 0)
        return m_column.precision;
    return dataType() == FieldType::Currency ? 19 : 18;
}

int TBCDField::scale() const
{
    // Four is assumed only when the precision is missing too; a described currency column reports
    // its own scale, even 0.
    if (dataType() == FieldType::Currency && m_column.precision <= 0)
        return 4;
    return m_column.scale;
}

QString TBCDField::displayTextOf(const Variant &v) const
{
    // The stored value's type decides here, not the column's, so a Decimal column whose value
    // arrives as an integer is still shown exactly.
    switch (v.type()) {
    case Variant::Type::Null: return {};
    case Variant::Type::Currency: return Decimal::fromCurrency(v.currencyValue()).toString(decimalSeparator());
    case Variant::Type::Decimal: return v.decimalValue().toString(decimalSeparator());
    case Variant::Type::Int: return QString::number(v.intValue());
    default: return TField::displayTextOf(v);
    }
}

Variant TBCDField::parseText(const QString &text) const
{
    const QString t = normalizedNumber(text);
    if (t.isEmpty())
        return {};
    auto d = Decimal::parse(t);
    if (!d)
        invalidValue(text, "BCD");
    if (dataType() == FieldType::Currency) {
        // Currency is kept as a whole number of ten-thousandths: "12.5" is rescaled to the
        // mantissa 125000.
        const Decimal c = d->rescaled(4);
        // Must come before the cast to 64 bits, which would otherwise turn an oversized amount
        // into a different number.
        if (c.mantissa > std::numeric_limits<std::int64_t>::max() ||
            c.mantissa < std::numeric_limits<std::int64_t>::min())
            invalidValue(text, "BCD");
        return Variant(Currency{std::int64_t(c.mantissa)});
    }
    // A Decimal column gets the number as parsed, without fitting it to the column's precision or
    // scale.
    return Variant(*d);
}

QString TDateTimeField::displayTextOf(const Variant &v) const
{
    if (v.isNull())
        return {};
    // A date is carried as a double, so a plain Double in this column is read as a date too.
    if (v.type() == Variant::Type::DateTime || v.type() == Variant::Type::Double)
        return dateTimeToStr(v.doubleValue());
    return TField::displayTextOf(v);
}

Variant TDateTimeField::parseText(const QString &text) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    double dn = 0;
    if (!parseDateTime(t, dn))
        invalidValue(text, "date and time");
    return Variant::dateTime(dn);
}

// A fixed placeholder stands for the content, so showing a blob never formats its bytes.
QString TBlobField::displayTextOf(const Variant &v) const
{
    return v.isNull() ? QString() : QStringLiteral("(BLOB)");
}

// Refuses empty text as well, unlike the other kinds, so a blob cannot be set to NULL through
// setAsString; clear() does not pass through here.
Variant TBlobField::parseText(const QString &text) const
{
    throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(fieldName()));
}

// The caller receives a new object without a parent and has to delete it. Currency and Decimal
// share TBCDField, which tells them apart by dataType().
TField *createField(TDataSet *dataSet, const db::ColumnDesc &column, int index)
{
    switch (column.type) {
    case FieldType::String: return new TStringField(dataSet, column, index);
    case FieldType::Guid: return new TGuidField(dataSet, column, index);
    case FieldType::Memo: return new TMemoField(dataSet, column, index);
    case FieldType::Byte: return new TWordField(dataSet, column, index);
    case FieldType::SmallInt: return new TSmallintField(dataSet, column, index);
    case FieldType::Integer: return new TIntegerField(dataSet, column, index);
    case FieldType::LargeInt: return new TLargeintField(dataSet, column, index);
    case FieldType::Boolean: return new TBooleanField(dataSet, column, index);
    case FieldType::Float: return new TFloatField(dataSet, column, index);
    case FieldType::Currency:
    case FieldType::Decimal: return new TBCDField(dataSet, column, index);
    case FieldType::DateTime: return new TDateTimeField(dataSet, column, index);
    case FieldType::Bytes: return new TBlobField(dataSet, column, index);
    }
    // Reached for a type value outside the cases above; the plain field then treats the column as
    // text.
    return new TField(dataSet, column, index);
}

} // namespace mzsf
