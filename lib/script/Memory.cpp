// The memory budget of a program's scripts: the census of what they hold.

#include "script/LocalObjects.h"
#include "script/Nodes.h"

#include <algorithm>
#include <unistd.h>

namespace mzsf::script {

std::int64_t defaultMemoryBudget()
{
    static const std::int64_t budget = [] {
        long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || pageSize <= 0)
            return DefaultMemoryBudget;
        return std::min(DefaultMemoryBudget, std::int64_t(pages) * pageSize / 4);
    }();
    return budget;
}

namespace detail {

constinit thread_local std::int64_t t_laterCharges [[gnu::tls_model("initial-exec")]] = 0;

void takeLaterCharges(const Ctx &c)
{
    std::int64_t bytes = t_laterCharges;
    t_laterCharges = 0;
    charge(c, bytes);
}

void Census::string(const QString &s)
{
    if (s.isEmpty() || !m_seen.insert(s.constData()).second)
        return;
    m_bytes += stringBytes(s);
}

void Census::value(const Value &v)
{
    if (v.isString())
        string(v.stringValue());
    else if (v.isCompound() && m_seen.insert(v.compoundValue()).second)
        m_todo.push_back(v.compoundValue());
}

std::int64_t Census::total()
{
    // Arrays of arrays nest as deep as a script likes: a work list, not recursion.
    while (!m_todo.empty()) {
        const Compound *k = m_todo.back();
        m_todo.pop_back();
        m_bytes += std::int64_t(sizeof(Compound)) + ValueBytes * std::int64_t(k->items.capacity()) +
                   std::int64_t(sizeof(std::int64_t) * k->members.capacity());
        for (const Value &v : k->items)
            value(v);
    }
    return m_bytes;
}

std::int64_t defaultBytes(const TypeDesc *desc)
{
    if (!desc)
        return 0;
    switch (desc->kind) {
    case TypeDesc::Kind::StaticArray: // the elements share one default until written
        return std::int64_t(sizeof(Compound)) + ValueBytes * (desc->high - desc->low + 1) + defaultBytes(desc->elem);
    case TypeDesc::Kind::Record: {
        std::int64_t n = std::int64_t(sizeof(Compound));
        for (size_t i = 0; i < desc->fields.size(); ++i) {
            const TypeDesc *f = desc->fields[i].desc;
            bool shared = false;
            for (size_t k = 0; k < i && !shared; ++k)
                shared = f && desc->fields[k].desc == f;
            n += ValueBytes + (shared ? 0 : defaultBytes(f));
        }
        return n;
    }
    case TypeDesc::Kind::DynArray:
    case TypeDesc::Kind::OpenArray:
    case TypeDesc::Kind::Set: return std::int64_t(sizeof(Compound));
    case TypeDesc::Kind::Ordinal: return 0;
    }
    return 0;
}

void countMemory(ProgramState &p, std::int64_t building)
{
    t_laterCharges = 0;
    Census census;
    census.bytes(ValueBytes * std::int64_t(p.globals.size()));
    for (const Value &v : p.globals)
        census.value(v);
    for (const auto &[frame, size] : p.frames) {
        census.bytes(ValueBytes * size);
        for (int i = 0; i < size; ++i)
            census.value(frame[i]);
    }
    for (const auto &o : p.localObjects) {
        census.bytes(LocalObjectBytes);
        if (const auto *l = dynamic_cast<const LocalList *>(o.get()))
            l->countInto(census);
        else if (const auto *r = dynamic_cast<const LocalRecord *>(o.get()))
            r->countInto(census);
    }
    MemoryBudget &m = p.memory;
    m.charged = census.total() + building;
    if (m.charged > m.limit)
        throw FatalScriptError(QStringLiteral("Out of memory"), 0, 0, true);
    // Close below the budget, counting after every few bytes would cost more than the
    // script's work: a further eighth of the budget may grow before the next count.
    m.countAt = std::max(m.limit, m.charged + m.limit / 8);
}

} // namespace detail
} // namespace mzsf::script
