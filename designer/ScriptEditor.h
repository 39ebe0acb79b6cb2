#pragma once

// The script page: the report's script with line numbers and colours for keywords, strings,
// numbers and comments.

#include <QPlainTextEdit>

namespace mzsf::designer {

class ScriptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ScriptEditor(QWidget *parent = nullptr);
    // Puts the cursor on a line and column (1-based).
    void goTo(int line, int column);
    int lineNumberWidth() const;
    void paintLineNumbers(QPaintEvent *e);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QWidget *m_numbers;
};

} // namespace mzsf::designer
