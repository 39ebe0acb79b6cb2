/*
 * Registers TButton and TForm under the class names that window definitions use.
 */
#include "UiClasses.h"

#include "TButton.h"
#include "TForm.h"
#include "component/ClassRegistry.h"

namespace mzsf::ui {

void registerClasses()
{
    ClassRegistry::add<TButton>(QStringLiteral("TButton"));
    ClassRegistry::add<TForm>(QStringLiteral("TForm"));
}

} // namespace mzsf::ui
