#pragma once

// The font of a report object as the definition stores it: the face's own name
// (also a face this machine does not have, shown as the page draws it), its
// size and its style. Only what the user changes is written back.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;

namespace mzsf::designer {

struct FontChoice {
    QString name;
    int height = 0; // as stored: a negative pixel height at 96 dpi
    int styles = 0; // TFont::FontStyle bits
    bool operator==(const FontChoice &) const = default;
};

class FontDialog : public QDialog {
    Q_OBJECT
public:
    explicit FontDialog(const FontChoice &initial, QWidget *parent = nullptr);
    FontChoice choice() const;

private:
    void updateSample();

    FontChoice m_initial;
    QString m_initialSize;
    QComboBox *m_name = nullptr;
    QComboBox *m_size = nullptr;
    QCheckBox *m_style[4] = {};
    QLabel *m_sample = nullptr;
};

} // namespace mzsf::designer
