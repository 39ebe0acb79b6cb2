#include "TButton.h"

#include "component/ErrorHook.h"

#include <QPushButton>

namespace mzsf {

TButton::TButton(TComponent *owner) : TControl(owner)
{
    auto *b = new QPushButton;
    // Enter on a focused button presses it.
    b->setAutoDefault(true);
    setBounds(0, 0, 75, 25);
    setWidget(b);
    // The failure goes to the application's error display; the window stays.
    QObject::connect(b, &QPushButton::clicked, this, [this] { guarded([this] { click(); }); });
}

QPushButton *TButton::button() const
{
    return static_cast<QPushButton *>(widget());
}

void TButton::setDefault(bool v)
{
    m_default = v;
    if (widget())
        button()->setDefault(v);
}

void TButton::click()
{
    if (m_onClick)
        m_onClick(this);
}

void TButton::captionChanged()
{
    if (widget())
        button()->setText(caption());
}

} // namespace mzsf
