#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

namespace mzsf {

// Colours as the definitions store them: 0x00BBGGRR, or a system colour 0x80000000 | index.
using TColor = int;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWindowText = int(0x80000008u);
constexpr TColor clBtnFace = int(0x8000000Fu);
constexpr TColor clWindow = int(0x80000005u);

// Font settings of a control or a report object.
class TFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Charset READ charset WRITE setCharset)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    // A definition keeps the height; the size follows from it, at the pixels per inch of the
    // window or report the font belongs to.
    Q_PROPERTY(int Size READ size WRITE setSize STORED false)
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(FontStyles Style READ style WRITE setStyle)
    Q_PROPERTY(int PixelsPerInch READ pixelsPerInch WRITE setPixelsPerInch STORED false)

public:
    enum FontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(FontStyles, FontStyle)
    Q_FLAG(FontStyles)

    explicit TFont(QObject *parent = nullptr) : QObject(parent) {}

    int charset() const { return m_charset; }
    void setCharset(int v)
    {
        m_charset = v;
        emit changed();
    }
    int color() const { return m_color; }
    void setColor(int v)
    {
        m_color = v;
        emit changed();
    }
    // Negative heights are character heights in pixels without internal leading; positive
    // ones include it. Size is in points at PixelsPerInch.
    int height() const { return m_height; }
    void setHeight(int v)
    {
        m_height = v;
        emit changed();
    }
    int size() const;
    void setSize(int points);
    QString name() const { return m_name; }
    void setName(const QString &v)
    {
        m_name = v;
        emit changed();
    }
    FontStyles style() const { return m_style; }
    void setStyle(FontStyles v)
    {
        m_style = v;
        emit changed();
    }
    int pixelsPerInch() const { return m_ppi; }
    void setPixelsPerInch(int v) { m_ppi = v > 0 ? v : 96; }

    // Takes other's stored settings, announcing one change.
    void assign(const TFont &other);
    bool operator==(const TFont &o) const
    {
        return m_charset == o.m_charset && m_color == o.m_color && m_height == o.m_height && m_name == o.m_name &&
               m_style == o.m_style;
    }

signals:
    void changed();

private:
    int m_charset = 1; // DEFAULT_CHARSET
    int m_color = clWindowText;
    int m_height = -11;
    QString m_name = QStringLiteral("MS Sans Serif");
    FontStyles m_style;
    int m_ppi = 96;
};

// A list of text lines; every change is announced, so owners can react (a query's statement).
class TStrings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Strings READ strings WRITE setStrings)
    Q_PROPERTY(QString Text READ text WRITE setText)

public:
    explicit TStrings(QObject *parent = nullptr) : QObject(parent) {}

    const QStringList &strings() const { return m_lines; }
    void setStrings(const QStringList &lines);
    // Each line followed by CR LF, the last one too.
    QString text() const;
    // Split at CR LF, CR or LF; a final line break adds no empty line.
    void setText(const QString &text);

    int count() const { return int(m_lines.size()); }
    const QString &operator[](int i) const { return m_lines[i]; }
    void clear();
    void add(const QString &line);
    void beginUpdate() { ++m_updating; }
    void endUpdate();

signals:
    void changed();

private:
    void notify();
    QStringList m_lines;
    int m_updating = 0;
    bool m_pending = false;
};

// An owned list of items of one class; items are QObjects with stored settings.
class TCollection : public QObject {
    Q_OBJECT
public:
    explicit TCollection(const QMetaObject *itemClass, QObject *parent = nullptr)
        : QObject(parent), m_itemClass(itemClass)
    {
    }
    ~TCollection() override { clear(); }

    // Adds a new item; its class needs a Q_INVOKABLE constructor taking (QObject *parent).
    QObject *add();
    // Removes and deletes one item.
    void remove(QObject *item);
    void clear();
    int count() const { return int(m_items.size()); }
    QObject *item(int i) const { return m_items[i]; }
    const QList<QObject *> &items() const { return m_items; }
    const QMetaObject *itemClass() const { return m_itemClass; }

private:
    const QMetaObject *m_itemClass;
    QList<QObject *> m_items;
};

} // namespace mzsf

Q_DECLARE_OPERATORS_FOR_FLAGS(mzsf::TFont::FontStyles)
