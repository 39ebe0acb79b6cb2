/*
 * Turns the failures of data-access work into EOleException with a readable message, and maps a
 * stored connect mode to its ADO bits. The oleCall template in the header hands what a provider
 * throws to raiseOleException, which builds the text through oleErrorMessage.
 */
#include "Ado.h"

#include "Provider.h"

namespace mzsf {

int Ado::connectModeValue(TConnectMode mode)
{
    // Indexed by the enumerator's position: cmShareDenyNone is 7 and gives 16. A value outside the
    // table gives 0.
    static const int values[] = {0, 1, 2, 3, 4, 8, 12, 16};
    const int i = int(mode);
    return i >= 0 && i < int(std::size(values)) ? values[i] : 0;
}

namespace db {

QString trimOleDescription(const QString &text)
{
    int n = int(text.size());
    while (n > 0 && (text[n - 1].unicode() <= 0x20 || text[n - 1] == u'.'))
        --n;
    return text.left(n);
}

QString oleErrorMessage(const QString &description, std::int32_t code)
{
    QString message = trimOleDescription(description);
    if (message.isEmpty())
        message = trimOleDescription(systemErrorText(code));
    if (message.isEmpty())
        message = QString::asprintf("OLE error %.8X", unsigned(code));
    return message;
}

void raiseOleException(const std::exception_ptr &failure)
{
    try {
        // ProviderError derives from Exception, so its handler must come first or the code and
        // source would be lost.
        std::rethrow_exception(failure);
    } catch (const ProviderError &e) {
        throw EOleException(oleErrorMessage(e.message(), e.code()), e.code(), e.source());
    } catch (const EOleException &) {
        throw;
    } catch (const EOleSysError &e) {
        throw EOleException(oleErrorMessage(e.message(), e.errorCode()), e.errorCode());
    } catch (const Exception &e) {
        const std::int32_t code = std::int32_t(0x80004005u);
        throw EOleException(oleErrorMessage(e.message(), code), code);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        const std::int32_t code = std::int32_t(0x80004005u);
        throw EOleException(oleErrorMessage(QString::fromLocal8Bit(e.what()), code), code);
    }
}

} // namespace db
} // namespace mzsf
