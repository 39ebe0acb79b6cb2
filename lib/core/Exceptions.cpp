#include "Exceptions.h"

#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>

namespace mzsf {

namespace {

// Locates the caller that constructed the exception: the first return address outside this
// file's constructor chain lies in the code that raised it.
void locate(const void *address, std::uintptr_t &offset, QString &module)
{
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fbase) {
        offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        if (info.dli_fname && *info.dli_fname)
            module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    }
}

} // namespace

Exception::Exception(QString message)
{
    setMessage(std::move(message));
    locate(__builtin_return_address(0), m_codeAddress, m_moduleName);
}

Exception::~Exception() = default;

void Exception::setMessage(const QString &message)
{
    m_message = message;
    m_what = message.toStdString();
}

QString systemErrorText(std::int32_t code)
{
    if (code > 0 && code < 4096) {
        const char *text = std::strerror(code);
        if (text && std::strncmp(text, "Unknown error", 13) != 0)
            return QString::fromLocal8Bit(text);
    }
    return {};
}

} // namespace mzsf
