/*
 * Carries output through a buffer to a descriptor and turns a failure into a message naming the
 * file and the cause. begin() opens either a hidden temporary beside the target or a stream,
 * writeData() collects small pieces, flushBuffer() hands them to the system, and finish() syncs
 * and closes before commit() renames. The first error number stays in m_errno, where it stops
 * further writes and makes check() throw. The functions for standard output keep their own first
 * error in g_stdoutErrno.
 */
#include "core/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mzsf {

namespace {

constexpr qsizetype kBufferSize = 64 * 1024;

QString shownName(const QString &target)
{
    if (target == QLatin1String("-"))
        return QStringLiteral("标准输出");
    return QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath());
}

} // namespace

namespace {
int g_stdoutErrno = 0; // the first failed write to standard output
}

bool writeStdout(const QByteArray &bytes)
{
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()))
        return true;
    // A short fwrite may leave errno at 0, so EIO is recorded instead; 0 has to keep meaning that
    // no write failed.
    if (!g_stdoutErrno)
        g_stdoutErrno = errno ? errno : EIO;
    return false;
}

int stdoutError()
{
    return g_stdoutErrno;
}

int finishStdout()
{
    if (std::fflush(stdout) != 0 && !g_stdoutErrno)
        g_stdoutErrno = errno ? errno : EIO;
    struct stat st {};
    // Only a regular file is synced, because fsync fails on pipes and terminals, which would count
    // as a lost write.
    if (!g_stdoutErrno && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(STDOUT_FILENO) != 0)
        g_stdoutErrno = errno;
    return g_stdoutErrno;
}

QString fileErrorReason(int errnum)
{
    switch (errnum) {
    case ENOSPC: return QStringLiteral("磁盘空间不足");
    case EDQUOT: return QStringLiteral("超出了磁盘配额");
    case EFBIG: return QStringLiteral("文件超出了允许的大小");
    case EACCES:
    case EPERM: return QStringLiteral("没有权限");
    case EROFS: return QStringLiteral("只读的文件系统");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    // The file is about to be created, so ENOENT means that its folder is missing. begin() also
    // uses this code for an empty target.
    case ENOENT: return QStringLiteral("文件夹不存在");
    case ENOTDIR: return QStringLiteral("路径中有一部分不是文件夹");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case EIO: return QStringLiteral("输入输出错误");
    case EPIPE: return QStringLiteral("读取的一方已经关闭");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    case ENOMEM: return QStringLiteral("内存不足");
    case ETXTBSY: return QStringLiteral("文件正被使用");
    default: break;
    }
    const QString text = systemErrorText(errnum);
    return text.isEmpty() ? QStringLiteral("错误 %1").arg(errnum) : text;
}

QString cannotCreateText(const QString &target, int errnum)
{
    return QStringLiteral("无法创建文件 \"%1\": %2").arg(shownName(target), fileErrorReason(errnum));
}

QString cannotWriteText(const QString &target, int errnum)
{
    return QStringLiteral("无法写入文件 \"%1\": %2").arg(shownName(target), fileErrorReason(errnum));
}

OutputFile::OutputFile(QString target, QObject *parent) : QIODevice(parent), m_target(std::move(target)) {}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::begin()
{
    auto cannot = [this](int e) { throw EFCreateError(cannotCreateText(m_target, e)); };
    if (m_target == QLatin1String("-")) {
        // m_ownFd is false so that finish() and discard() leave the process's standard output
        // open.
        m_fd = STDOUT_FILENO;
        m_ownFd = false;
        m_stream = true;
    } else {
        if (m_target.isEmpty())
            cannot(ENOENT);
        m_path = QFileInfo(m_target).absoluteFilePath();
        // A link is followed, so that it stays a link to the new file.
        const QString linked = QFileInfo(m_path).canonicalFilePath();
        // A dangling link has no canonical path; m_path then stays the link itself, and commit()
        // renames over it.
        if (QFileInfo(m_path).isSymLink() && !linked.isEmpty())
            m_path = linked;
        const QByteArray native = QFile::encodeName(m_path);
        struct stat st {};
        const bool exists = ::stat(native.constData(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode))
            cannot(EISDIR);
        if (exists && !S_ISREG(st.st_mode)) {
            m_fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (m_fd < 0)
                cannot(errno);
            m_stream = true;
        } else {
            const QFileInfo info(m_path);
            // The temporary lies in the target's folder because rename works only within one file
            // system. For report.pdf and the random number 71 its name is .report.pdf.1z. O_EXCL
            // refuses a name already taken, and only that failure leads to another attempt.
            for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
                const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                                     QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36);
                m_fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (m_fd >= 0)
                    m_temporary = name;
                else if (errno != EEXIST)
                    break;
            }
            if (m_fd < 0)
                cannot(errno);
            // The new file keeps the permissions of the one it replaces.
            if (exists)
                (void)::fchmod(m_fd, st.st_mode & 07777);
        }
    }
    m_buffer.reserve(kBufferSize);
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void OutputFile::fail(int errnum)
{
    if (!m_errno)
        m_errno = errnum ? errnum : EIO;
}

bool OutputFile::flushBuffer()
{
    qsizetype done = 0;
    while (!m_errno && done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that accepts nothing counts as a full disk; otherwise this loop would spin
        // without progress.
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            break;
        }
        done += n;
    }
    m_buffer.clear();
    return !m_errno;
}

qint64 OutputFile::writeData(const char *data, qint64 size)
{
    if (m_errno || m_fd < 0)
        return -1;
    // With 60000 bytes held and 10000 arriving, the sum passes 65536, so the held bytes go out
    // first and order is kept.
    if (m_buffer.size() + size > kBufferSize && !flushBuffer())
        return -1;
    // The buffer is empty here, since even one held byte would have forced the flush above. The
    // caller's memory is wrapped without a copy, so m_buffer must let go of it before returning.
    if (size >= kBufferSize) {
        m_buffer = QByteArray::fromRawData(data, qsizetype(size));
        const bool ok = flushBuffer();
        m_buffer = QByteArray();
        m_buffer.reserve(kBufferSize);
        return ok ? size : -1;
    }
    m_buffer.append(data, qsizetype(size));
    return size;
}

void OutputFile::check() const
{
    if (m_errno)
        throw EWriteError(cannotWriteText(m_target, m_errno));
}

void OutputFile::close()
{
    // The descriptor stays open after this, so finish() can still sync and close it.
    if (m_fd >= 0)
        flushBuffer();
    QIODevice::close();
}

void OutputFile::finish()
{
    // A repeated call only reports the stored error again.
    if (m_finished || m_fd < 0) {
        check();
        return;
    }
    flushBuffer();
    // Pipes and terminals cannot be synced, and need not be.
    if (!m_errno && ::fsync(m_fd) != 0 && !(m_stream && (errno == EINVAL || errno == EROFS)))
        fail(errno);
    if (m_ownFd && ::close(m_fd) != 0 && errno != EINTR)
        fail(errno);
    m_fd = -1;
    m_finished = true;
    QIODevice::close();
    check();
}

void OutputFile::commit()
{
    finish();
    if (m_stream || m_temporary.isEmpty())
        return;
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        // Saved first, because the close and unlink in discard() can change errno.
        const int e = errno;
        discard();
        throw EWriteError(cannotWriteText(m_target, e));
    }
    // The name no longer exists after the rename; clearing it keeps discard() from unlinking it
    // and makes a second commit() return early.
    m_temporary.clear();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

void OutputFile::discard()
{
    if (m_fd >= 0 && m_ownFd)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
    if (isOpen())
        QIODevice::close();
}

} // namespace mzsf
