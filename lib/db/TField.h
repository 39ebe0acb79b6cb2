#pragma once

#include "core/Variant.h"
#include "db/Provider.h"

#include <QObject>
#include <QString>

namespace mzsf {

class TDataSet;

// One column of an open data set. The value is that of the data set's current record; the
// field owns nothing but its description.
class TField : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName)
    Q_PROPERTY(QString DisplayLabel READ displayLabel WRITE setDisplayLabel)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(TAlignment Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(int DisplayWidth READ displayWidth WRITE setDisplayWidth)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible)

public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)

    TField(TDataSet *dataSet, const db::ColumnDesc &column, int index);

    TDataSet *dataSet() const { return m_dataSet; }
    // Position in the data set's field list and in its records.
    int index() const { return m_index; }
    db::FieldType dataType() const { return m_column.type; }
    const db::ColumnDesc &column() const { return m_column; }
    int size() const { return m_column.size; }

    const QString &fieldName() const { return m_column.name; }
    // The title: the stored label, or the field name when none is stored.
    QString displayLabel() const { return m_displayLabel.isEmpty() ? m_column.name : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    TAlignment alignment() const { return m_alignment; }
    void setAlignment(TAlignment a) { m_alignment = a; }
    // In widths of the digit "0" of the font showing it.
    int displayWidth() const { return m_displayWidth > 0 ? m_displayWidth : defaultDisplayWidth(); }
    void setDisplayWidth(int w) { m_displayWidth = w; }
    bool visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }

    // Value of the current record; Null when the data set is closed or has no records.
    Variant value() const;
    bool isNull() const { return value().isNull(); }
    // Stores a value into the record being edited (the data set must be in dsEdit or
    // dsInsert). Throws EDatabaseError for a read-only field or a data set not editing.
    void setValue(const Variant &v);
    void clear() { setValue(Variant()); }

    // Text for display: numbers in the general format with the user's decimal separator,
    // NULL as empty text.
    QString displayText() const { return displayTextOf(value()); }
    virtual QString displayTextOf(const Variant &v) const;
    // Text as edited; for most kinds the display text.
    QString asString() const { return editTextOf(value()); }
    virtual QString editTextOf(const Variant &v) const { return displayTextOf(v); }
    // Parses text the way the field shows it; empty text gives NULL. Throws EConvertError.
    void setAsString(const QString &text) { setValue(parseText(text)); }
    virtual Variant parseText(const QString &text) const;

    double asFloat() const { return value().toDouble(); }
    std::int64_t asInteger() const { return value().toInt64(); }
    bool asBoolean() const { return value().toBool(); }

    // The decimal separator of the user's locale.
    static QChar decimalSeparator();

protected:
    virtual int defaultDisplayWidth() const { return 10; }

    TDataSet *m_dataSet;
    db::ColumnDesc m_column;
    int m_index;
    QString m_displayLabel;
    bool m_readOnly;
    TAlignment m_alignment = taLeftJustify;
    int m_displayWidth = 0;
    bool m_visible = true;
};

class TStringField : public TField {
    Q_OBJECT
public:
    using TField::TField;

protected:
    int defaultDisplayWidth() const override { return m_column.size > 0 ? m_column.size : 20; }
};

class TGuidField : public TStringField {
    Q_OBJECT
public:
    using TStringField::TStringField;

protected:
    int defaultDisplayWidth() const override { return 38; }
};

class TMemoField : public TField {
    Q_OBJECT
public:
    using TField::TField;
};

// Integer kinds: right-aligned, ten digits wide.
class TIntegerField : public TField {
    Q_OBJECT
public:
    TIntegerField(TDataSet *dataSet, const db::ColumnDesc &column, int index);
    QString displayTextOf(const Variant &v) const override;
    Variant parseText(const QString &text) const override;
    std::int64_t minValue() const;
    std::int64_t maxValue() const;
};

class TWordField : public TIntegerField { // unsigned 8 bit
    Q_OBJECT
public:
    using TIntegerField::TIntegerField;
};

class TSmallintField : public TIntegerField {
    Q_OBJECT
public:
    using TIntegerField::TIntegerField;
};

class TLargeintField : public TIntegerField {
    Q_OBJECT
public:
    using TIntegerField::TIntegerField;
};

class TBooleanField : public TField {
    Q_OBJECT
public:
    using TField::TField;
    QString displayTextOf(const Variant &v) const override;
    Variant parseText(const QString &text) const override;

protected:
    int defaultDisplayWidth() const override { return 5; }
};

class TFloatField : public TField {
    Q_OBJECT
public:
    TFloatField(TDataSet *dataSet, const db::ColumnDesc &column, int index);
    QString displayTextOf(const Variant &v) const override;
    Variant parseText(const QString &text) const override;
};

// Exact decimal and currency columns; shown exactly, without currency symbol or trailing
// zeros, precision + 1 digits wide.
class TBCDField : public TField {
    Q_OBJECT
public:
    TBCDField(TDataSet *dataSet, const db::ColumnDesc &column, int index);
    int precision() const;
    int scale() const;
    QString displayTextOf(const Variant &v) const override;
    Variant parseText(const QString &text) const override;

protected:
    int defaultDisplayWidth() const override { return precision() + 1; }
};

class TDateTimeField : public TField {
    Q_OBJECT
public:
    using TField::TField;
    QString displayTextOf(const Variant &v) const override;
    Variant parseText(const QString &text) const override;

protected:
    int defaultDisplayWidth() const override { return 18; }
};

class TBlobField : public TField {
    Q_OBJECT
public:
    using TField::TField;
    QString displayTextOf(const Variant &v) const override;
    Variant parseText(const QString &text) const override;
};

// The field class for a column type.
TField *createField(TDataSet *dataSet, const db::ColumnDesc &column, int index);

} // namespace mzsf
