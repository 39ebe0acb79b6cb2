#pragma once

// The one way every output is written. A file is written to a temporary beside it, every
// write, the flush to disk and the close are checked, and only then is it renamed over the
// target; until then an existing target is untouched, and on any failure the temporary is
// removed. A target that is no regular file (a device, a pipe) and "-" (standard output) are
// written as a stream, each write checked, never read back. Failures throw EWriteError (or
// EFCreateError when the output cannot be begun) whose message is the line a user sees:
// the file and the system's reason.

#include "core/Exceptions.h"

#include <QIODevice>
#include <QString>

namespace mzsf {

MZSF_EXCEPTION_CLASS(EFCreateError, EStreamError)
MZSF_EXCEPTION_CLASS(EWriteError, EStreamError)

// The system's reason for an errno value, in the program's language.
QString fileErrorReason(int errnum);

// "无法创建文件 "…": reason" and "无法写入文件 "…": reason", the file named as given
// made absolute ("-" is standard output).
QString cannotCreateText(const QString &target, int errnum);
QString cannotWriteText(const QString &target, int errnum);

// Standard output of a command-line program is output too: each write is checked, and at the
// end what was printed must have reached its file. writeStdout() keeps the first failure;
// finishStdout() flushes (and syncs a regular file) and gives that failure's errno, 0 if none.
// A reader that closed the pipe ends the program by SIGPIPE, quietly, as Unix tools end.
bool writeStdout(const QByteArray &bytes);
int stdoutError();
int finishStdout();

class OutputFile : public QIODevice {
public:
    // `target` "-" is standard output.
    explicit OutputFile(QString target, QObject *parent = nullptr);
    // Without commit(): the temporary is removed and the target left as it was.
    ~OutputFile() override;

    const QString &target() const { return m_target; }
    // Creates the temporary, or opens the stream. Throws EFCreateError.
    void begin();
    // Whether the target is written as a stream (no temporary, nothing renamed).
    bool isStream() const { return m_stream; }

    // The first write that failed: its errno, 0 while none did. Writers that cannot see a
    // failed write (the PDF writer paints on regardless) are asked between pages.
    int error() const { return m_errno; }
    // Throws EWriteError when a write failed.
    void check() const;

    // Writes what is buffered, flushes it to disk and closes the file; the target is not yet
    // replaced. Throws EWriteError.
    void finish();
    // finish(), then renames the temporary over the target. Throws EWriteError.
    void commit();
    // Removes the temporary; the target stays as it was.
    void discard();

    // QIODevice
    bool isSequential() const override { return true; }
    void close() override;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool flushBuffer();
    void fail(int errnum);

    QString m_target;    // as given
    QString m_path;      // what is replaced: the target, its links followed
    QString m_temporary; // empty for a stream
    int m_fd = -1;
    bool m_stream = false;
    bool m_ownFd = true;
    bool m_finished = false;
    int m_errno = 0;
    QByteArray m_buffer;
};

} // namespace mzsf
