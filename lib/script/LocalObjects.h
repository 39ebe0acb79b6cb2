#pragma once

// TStringList and TList as scripts create them: plain lists in memory that live until the
// program that made them is gone. They have no LoadFromFile or SaveToFile; nothing of them
// reaches a file.

#include "script/Value.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <span>
#include <vector>

namespace mzsf::script::detail {

struct Routine;
class Census;

class LocalList : public QObject {
public:
    explicit LocalList(bool strings) : m_strings(strings) {}
    bool isStringList() const { return m_strings; }

    Value read(const QByteArray &name);
    void write(const QByteArray &name, const Value &v);
    Value readIndexed(const QByteArray &name, const Value &index);
    void writeIndexed(const QByteArray &name, const Value &index, const Value &v);
    Value call(const QByteArray &name, std::span<const Value> args);
    void countInto(Census &census) const;

    static constexpr qsizetype MaxItems = 1 << 20;

private:
    void live() const;
    qsizetype at(const Value &index) const;
    void room(qsizetype more) const;

    bool m_strings;
    bool m_freed = false;
    QStringList m_text;         // TStringList
    std::vector<Value> m_items; // TList
};

// A JScript object: fields by name, as the script sets them; a field never set reads as
// null.
class LocalRecord : public QObject {
public:
    Value read(const QByteArray &name) const { return m_fields.value(name); }
    void write(const QByteArray &name, const Value &v);
    void countInto(Census &census) const;

    static constexpr qsizetype MaxFields = 1 << 16;

private:
    QHash<QByteArray, Value> m_fields;
};

// A JScript function value, function (x) { ... }: a routine of the script, called as a method
// of the object whose property holds it.
class LocalFunction : public QObject {
public:
    explicit LocalFunction(const Routine *r) : routine(r) {}
    const Routine *const routine;
};

} // namespace mzsf::script::detail
