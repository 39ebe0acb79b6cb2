#pragma once

#include <QString>
#include <functional>

namespace mzsf {

class TComponent;

// Component classes that definitions may name, by class name ignoring letter case.
class ClassRegistry {
public:
    using Factory = std::function<TComponent *(TComponent *owner)>;

    static void add(const QString &className, Factory factory);
    template <typename T> static void add(const QString &className)
    {
        add(className, [](TComponent *owner) -> TComponent * { return new T(owner); });
    }
    static bool contains(const QString &className);
    // Null when the class is not registered.
    static TComponent *create(const QString &className, TComponent *owner);
};

// Named integer constants definitions use for colours and character sets ("clBtnFace",
// "DEFAULT_CHARSET"). Returns false for an unknown name.
bool identToInt(const QString &ident, int &value);
void registerIntIdent(const QString &ident, int value);
// The name of a colour or character set value where one exists, for writers.
QString colorToIdent(int color);

} // namespace mzsf
