#include "UiClasses.h"

#include "TButton.h"
#include "TForm.h"
#include "component/ClassRegistry.h"

namespace mzsf {

void registerUiClasses()
{
    ClassRegistry::add<TButton>(QStringLiteral("TButton"));
    ClassRegistry::add<TForm>(QStringLiteral("TForm"));
}

} // namespace mzsf
