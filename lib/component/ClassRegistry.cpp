/*
 * Keeps two program-wide tables keyed by lower-cased name: factories that create components, and
 * integers that definitions may write as names. Registration fills the first; the second starts
 * from a fixed list and can be extended. Looking up an unknown name is reported through the return
 * value, not by an exception.
 */
#include "ClassRegistry.h"

#include "Persistent.h"

#include <QHash>

namespace mzsf {

namespace {

// A static inside the function is built on first use, so classes can be registered before main()
// without depending on the order in which files are initialised.
QHash<QString, ClassRegistry::Factory> &classes()
{
    static QHash<QString, ClassRegistry::Factory> c;
    return c;
}

struct Ident {
    const char *name;
    int value;
};

// Colours hold blue, green and red from the high byte down: clRed is 0x0000FF. Order matters where
// values repeat, since colorToIdent takes the first match: 0x808080 gives clGray, not clDkGray.
const Ident kIdents[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", int(0x80000000u)},
    {"clBackground", int(0x80000001u)},
    {"clActiveCaption", int(0x80000002u)},
    {"clInactiveCaption", int(0x80000003u)},
    {"clMenu", int(0x80000004u)},
    {"clWindow", int(0x80000005u)},
    {"clWindowFrame", int(0x80000006u)},
    {"clMenuText", int(0x80000007u)},
    {"clWindowText", int(0x80000008u)},
    {"clCaptionText", int(0x80000009u)},
    {"clActiveBorder", int(0x8000000Au)},
    {"clInactiveBorder", int(0x8000000Bu)},
    {"clAppWorkSpace", int(0x8000000Cu)},
    {"clHighlight", int(0x8000000Du)},
    {"clHighlightText", int(0x8000000Eu)},
    {"clBtnFace", int(0x8000000Fu)},
    {"clBtnShadow", int(0x80000010u)},
    {"clGrayText", int(0x80000011u)},
    {"clBtnText", int(0x80000012u)},
    {"clInactiveCaptionText", int(0x80000013u)},
    {"clBtnHighlight", int(0x80000014u)},
    {"cl3DDkShadow", int(0x80000015u)},
    {"cl3DLight", int(0x80000016u)},
    {"clInfoText", int(0x80000017u)},
    {"clInfoBk", int(0x80000018u)},
    {"ANSI_CHARSET", 0},
    {"DEFAULT_CHARSET", 1},
    {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},
    {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},
    {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},
    {"TURKISH_CHARSET", 162},
    {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},
    {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},
    {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
};

// Returned as a changeable reference because registerIntIdent adds to the same table.
QHash<QString, int> &idents()
{
    static QHash<QString, int> h = [] {
        QHash<QString, int> m;
        for (const Ident &i : kIdents)
            m.insert(QString::fromLatin1(i.name).toLower(), i.value);
        return m;
    }();
    return h;
}

} // namespace

void ClassRegistry::add(const QString &className, Factory factory)
{
    // Registering a name again replaces its factory, whatever the letter case.
    classes().insert(className.toLower(), std::move(factory));
}

bool ClassRegistry::contains(const QString &className)
{
    return classes().contains(className.toLower());
}

TComponent *ClassRegistry::create(const QString &className, TComponent *owner)
{
    auto it = classes().constFind(className.toLower());
    return it == classes().constEnd() ? nullptr : (*it)(owner);
}

// An unknown name leaves value untouched.
bool identToInt(const QString &ident, int &value)
{
    auto it = idents().constFind(ident.toLower());
    if (it == idents().constEnd())
        return false;
    value = *it;
    return true;
}

void registerIntIdent(const QString &ident, int value)
{
    idents().insert(ident.toLower(), value);
}

// Searches the fixed list, so names added through registerIntIdent are not found here. No match
// gives an empty string.
QString colorToIdent(int color)
{
    for (const Ident &i : kIdents) {
        // The lower-case c keeps character sets out: 1 gives no name rather than DEFAULT_CHARSET,
        // and CHINESEBIG5_CHARSET starts with a capital.
        if (i.value == color && i.name[0] == 'c')
            return QString::fromLatin1(i.name);
    }
    return {};
}

} // namespace mzsf
