#pragma once

#include "TControl.h"

class QPushButton;

namespace mzsf {

// A push button; a click calls OnClick with the button as sender.
class TButton : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(mzsf::TNotifyEvent OnClick READ onClick WRITE setOnClick)
    Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
    Q_PROPERTY(bool Cancel READ cancel WRITE setCancel)

public:
    explicit TButton(TComponent *owner = nullptr);

    QPushButton *button() const;

    TNotifyEvent onClick() const { return m_onClick; }
    void setOnClick(const TNotifyEvent &e) { m_onClick = e; }
    bool isDefault() const { return m_default; }
    void setDefault(bool v);
    bool cancel() const { return m_cancel; }
    void setCancel(bool v) { m_cancel = v; }

    // Runs OnClick; a failure leaves to the caller.
    void click();

protected:
    void captionChanged() override;

private:
    TNotifyEvent m_onClick;
    bool m_default = false;
    bool m_cancel = false;
};

} // namespace mzsf
