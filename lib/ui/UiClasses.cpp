#include "UiClasses.h"

#include "TButton.h"
#include "TForm.h"
#include "component/ClassRegistry.h"

#if __has_include("ui/TDBGrid.h")
#include "ui/TDBGrid.h"
#define MZSF_HAVE_DBGRID 1
#endif

namespace mzsf {

void registerUiClasses()
{
    ClassRegistry::add<TButton>(QStringLiteral("TButton"));
    ClassRegistry::add<TForm>(QStringLiteral("TForm"));
#ifdef MZSF_HAVE_DBGRID
    ClassRegistry::add<TDBGrid>(QStringLiteral("TDBGrid"));
#endif
}

} // namespace mzsf
