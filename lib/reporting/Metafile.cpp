#include "reporting/Metafile.h"

#include "reporting/Metafile_p.h"

#include <QXmlStreamReader>

#include <chrono>
#include <cstring>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mzsf::reporting {

namespace {

quint32 le32(const char *p)
{
    const auto *r = reinterpret_cast<const uchar *>(p);
    return r[0] | quint32(r[1]) << 8 | quint32(r[2]) << 16 | quint32(r[3]) << 24;
}

quint16 le16(const char *p)
{
    const auto *r = reinterpret_cast<const uchar *>(p);
    return quint16(r[0] | r[1] << 8);
}

constexpr quint32 kEmrHeader = 1, kEmrEof = 14;
constexpr quint32 kEmfSignature = 0x464D4520; // " EMF"
constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr qsizetype kEmfHeaderSize = 88, kPlaceableSize = 22, kWmfHeaderSize = 18;
// A drawing larger than this is not a logo; a converter that writes more has lost its way.
constexpr std::size_t kMaxSvg = std::size_t(64) << 20;
constexpr std::chrono::milliseconds kMaxConvertTime(10000);
// A frame larger than this (pixels, about 5 m) is not taken as the picture's size.
constexpr double kMaxSide = 20000;

bool isEmf(const QByteArray &b)
{
    return b.size() >= kEmfHeaderSize && le32(b.constData()) == kEmrHeader && le32(b.constData() + 40) == kEmfSignature;
}

bool isWmf(const QByteArray &b)
{
    qsizetype at = 0;
    if (b.size() >= 4 && le32(b.constData()) == kPlaceableKey)
        at = kPlaceableSize;
    if (b.size() < at + kWmfHeaderSize)
        return false;
    // The header: a memory (1) or disk (2) metafile, nine words long, of Windows 2 or 3.
    const char *h = b.constData() + at;
    return (le16(h) == 1 || le16(h) == 2) && le16(h + 2) == 9 && (le16(h + 4) == 0x0100 || le16(h + 4) == 0x0300);
}

// An enhanced metafile's records up to and with the end record, each checked first: the
// converter reads each record as its sizes and offsets say. The header's description and pixel
// format, which it reads wherever their offsets point and which are never drawn, are left out.
bool checkedEmfToSvg(const char *data, std::size_t size, std::string &svg)
{
    std::size_t at = 0;
    while (at + 8 <= size) {
        const char *r = data + at;
        const quint32 type = le32(r), length = le32(r + 4);
        if (length < 8 || length % 4 != 0 || length > size - at || (at == 0) != (type == kEmrHeader) ||
            (type == kEmrHeader && length < kEmfHeaderSize) || !detail::emfRecordSafe(r))
            return false;
        at += length;
        if (type != kEmrEof)
            continue;
        std::string emf(data, at);
        std::memset(emf.data() + 60, 0, 8);
        if (le32(emf.data() + 4) >= 100)
            std::memset(emf.data() + 88, 0, 8);
        // Its own size is its frame (in hundredths of a millimetre), whatever device it was
        // recorded on; the bounds are in that device's pixels.
        const auto frame = [&](int i) { return double(qint32(le32(data + 24 + 4 * i))); };
        double width = (frame(2) - frame(0)) * 96 / 2540, height = (frame(3) - frame(1)) * 96 / 2540;
        if (!(width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide))
            width = height = 0;
        return detail::emfToSvg(emf.data(), emf.size(), width, height, svg);
    }
    return false;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

// The child only checks, converts, writes and leaves, without running the program's exit
// handlers; all that the converters' libraries do, their messages included, happens there.
bool detail::convertApart(const char *data, std::size_t size, Converter convert, std::chrono::milliseconds limit,
                          std::string &svg)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Whatever the converters print must not land in the program's own output.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        std::string drawing;
        const bool ok = convert(data, size, drawing) && writeAll(pipeFds[1], drawing.data(), drawing.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    svg.clear();
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            complete = true;
            break;
        }
        svg.append(buffer, std::size_t(n));
        if (svg.size() > kMaxSvg)
            break;
    }
    ::close(pipeFds[0]);
    if (!complete)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool isMetafile(const QByteArray &bytes)
{
    return isEmf(bytes) || isWmf(bytes);
}

QByteArray metafileToSvg(const QByteArray &bytes)
{
    const bool enhanced = isEmf(bytes);
    const detail::Converter convert = enhanced ? checkedEmfToSvg : isWmf(bytes) ? detail::wmfToSvg : nullptr;
    std::string out;
    if (!convert || !detail::convertersLoaded(enhanced) ||
        !detail::convertApart(bytes.constData(), std::size_t(bytes.size()), convert, kMaxConvertTime, out))
        return {};
    // What the converters write goes to the painters only when it is a drawing of its own.
    const QByteArray svg = QByteArray::fromStdString(out);
    return !svg.isEmpty() && svgStandsAlone(svg) ? svg : QByteArray();
}

bool isSvg(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '<';
    }
    return false;
}

bool svgStandsAlone(const QByteArray &svg)
{
    QXmlStreamReader x(svg);
    bool root = false;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!root && x.name() != QLatin1String("svg"))
            return false;
        root = true;
        for (const QXmlStreamAttribute &a : x.attributes()) {
            if (a.name() != QLatin1String("href"))
                continue;
            const QStringView to = a.value().trimmed();
            if (!to.startsWith(u'#') && !to.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                return false;
        }
    }
    return root && !x.hasError();
}

} // namespace mzsf::reporting
