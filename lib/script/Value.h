#pragma once

#include "core/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace mzsf::script {

struct Compound;

// A value as the interpreter passes it around. Kept small and allocation-free for every type
// but String (whose text is implicitly shared), so evaluating arithmetic never touches the heap.
// Exact decimals from the data layer arrive as Currency when they fit four places, else Double.
class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Int, Double, Currency, DateTime, String, Object, Array, Record, Set };

    Value() { m_i = 0; }
    Value(bool v) : m_type(Type::Bool)
    {
        m_i = 0;
        m_b = v;
    }
    Value(int v) : m_type(Type::Int) { m_i = v; }
    Value(std::int64_t v) : m_type(Type::Int) { m_i = v; }
    Value(double v) : m_type(Type::Double) { m_d = v; }
    Value(mzsf::Currency v) : m_type(Type::Currency) { m_i = v.units; }
    Value(QString v) : m_type(Type::String), m_s(std::move(v)) { m_i = 0; }
    Value(const char *v) : m_type(Type::String), m_s(QString::fromUtf8(v)) { m_i = 0; }
    Value(QObject *v) : m_type(Type::Object) { m_o = v; }
    static Value dateTime(double dayNumber)
    {
        Value v;
        v.m_type = Type::DateTime;
        v.m_d = dayNumber;
        return v;
    }
    static Value currencyUnits(std::int64_t units) { return Value(mzsf::Currency{units}); }
    // A Double that came from a Single field: the stored number, shown with seven significant
    // digits (see mzsf::Variant::single). What is computed from it is a plain Double.
    static Value single(double v)
    {
        Value x(v);
        x.m_single = true;
        return x;
    }
    // BasicScript's Empty, what a variable declared without a type holds before it is assigned:
    // a Null that counts as 0 and as "" (Empty + 1 is 1, Empty & "a" is "a"), where a Null from
    // the data stays Null.
    static Value empty()
    {
        Value v;
        v.m_empty = true;
        return v;
    }
    // Arrays, records and sets of a script; the type follows the compound's kind.
    static Value compound(std::shared_ptr<Compound> c);

    Type type() const { return m_type; }
    bool isSingle() const { return m_single; } // a Double from a Single field
    bool isNull() const { return m_type == Type::Null; }
    bool isEmpty() const { return m_type == Type::Null && m_empty; }
    bool isString() const { return m_type == Type::String; }
    bool isObject() const { return m_type == Type::Object; }
    bool isNumeric() const
    {
        return m_type == Type::Int || m_type == Type::Double || m_type == Type::Currency || m_type == Type::DateTime;
    }

    // Raw accessors; valid only for the matching type.
    bool boolValue() const { return m_b; }
    std::int64_t intValue() const { return m_i; }
    double doubleValue() const { return m_d; } // also the day number of a DateTime
    std::int64_t currencyUnits() const { return m_i; }
    const QString &stringValue() const { return m_s; }
    QObject *objectValue() const { return m_o; }
    bool isCompound() const { return m_type == Type::Array || m_type == Type::Record || m_type == Type::Set; }
    Compound *compoundValue() const { return m_c.get(); }
    const std::shared_ptr<Compound> &compoundPtr() const { return m_c; }
    // The compound for writing: a shared array or record that has value semantics is copied
    // first, so other holders keep what they saw.
    Compound *mutableCompound();
    // The storage when this value is its only holder, taken out (the value becomes Null);
    // nullptr otherwise.
    std::shared_ptr<Compound> takeSoleCompound();

    // Conversions as a Pascal variant converts; they throw ScriptError-free mzsf::EConvertError
    // ("Could not convert variant of type (String) into type (Double)") when text is not a number.
    double toDouble() const;
    std::int64_t toInt() const;           // floats are rounded (banker's rounding), as Pascal does
    std::int64_t toCurrencyUnits() const; // rounded to four places
    bool toBool() const;
    QString toString() const;  // FloatToStr/CurrToStr style; dates as DateTimeToStr
    QObject *toObject() const; // Null gives nullptr; others throw

    mzsf::Variant toVariant() const;
    static Value fromVariant(const mzsf::Variant &v);

    static const char *typeName(Type t); // "Integer", "Double", "String", ... for messages

private:
    Type m_type = Type::Null;
    bool m_single = false;
    bool m_empty = false;
    union {
        bool m_b;
        std::int64_t m_i; // also a Currency's units
        double m_d;
        QObject *m_o;
    };
    QString m_s;
    std::shared_ptr<Compound> m_c;
};

// Storage of arrays, records and sets. Static arrays and records are values: copies share the
// storage until one of them is written (mutableCompound). Dynamic arrays are shared, as in
// Pascal, where assigning one array variable to another makes both name the same elements.
struct Compound {
    enum class Kind : std::uint8_t { StaticArray, DynArray, Record, Set };
    Kind kind = Kind::DynArray;
    std::int64_t low = 0;              // index of items[0] in a static array
    std::vector<Value> items;          // elements or record fields
    std::vector<std::int64_t> members; // set members, sorted and unique
    // Holders that only keep the storage alive while a var argument points into it; they do
    // not count as sharing it.
    int pins = 0;
    // As flags: sets of flag constants ([fsBold, fsItalic]) are passed to report objects as
    // the union of their members.
    std::int64_t flags() const;

    Compound() = default;
    Compound(const Compound &) = default;
    // Arrays inside arrays nest as deep as a script makes them; they go one after another,
    // not by recursion that could run out of stack.
    ~Compound();
};

// Integer text as StrToInt reads it: decimal, or hexadecimal after '$' or "0x"; surrounding
// blanks are passed over. False when the text is no integer.
bool parseInteger(const QString &s, std::int64_t &out);

} // namespace mzsf::script
