#include "PasswordSource.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Read { Line, Nothing, TooLong, Failed };

// The first line `fd` gives, without its line end ("\n" or "\r\n"), read in blocks into one
// buffer of the bound's size, so that a source without end costs no more than that. What
// follows the line in the last block is wiped with the rest of the buffer.
Read readLine(int fd, SecureBytes &line)
{
    SecureBytes buffer(PasswordSource::kMaxPasswordBytes + 2); // the longest line and "\r\n"
    qsizetype used = 0;
    qsizetype end = -1; // the line end's position, once read
    bool atEnd = false;
    while (end < 0 && !atEnd && used < buffer.size()) {
        const qsizetype want = std::min<qsizetype>(buffer.size() - used, 64 * 1024);
        const ssize_t n = ::read(fd, buffer.data() + used, size_t(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Read::Failed;
        if (n == 0) {
            atEnd = true;
            break;
        }
        if (const void *found = std::memchr(buffer.data() + used, '\n', size_t(n)))
            end = static_cast<const unsigned char *>(found) - buffer.data();
        used += n;
    }
    if (end < 0 && !atEnd)
        return Read::TooLong;
    if (end < 0 && used == 0)
        return Read::Nothing;
    qsizetype length = end < 0 ? used : end;
    if (length > 0 && buffer.data()[length - 1] == '\r')
        --length;
    if (length > PasswordSource::kMaxPasswordBytes)
        return Read::TooLong;
    buffer.truncate(length);
    line = std::move(buffer);
    return Read::Line;
}

// The terminal's settings while echo is off, for a signal that ends the program at the
// prompt: it must not leave the terminal without echo.
termios savedTerminal {};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminalAndEnd(int signal)
{
    // Both calls are async-signal-safe; the handler was reset to the default on entry.
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    raise(signal);
}

// Echo off while the line is typed; the line end the user typed is not echoed either.
Read askOnTerminal(const QString &name, SecureBytes &line)
{
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    struct sigaction previous[std::size(kEndingSignals)] {};
    if (haveTerminal) {
        struct sigaction restore { };
        restore.sa_handler = restoreTerminalAndEnd;
        restore.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], nullptr, &previous[i]);
            // A signal the caller ignores stays ignored.
            if (previous[i].sa_handler != SIG_IGN)
                sigaction(kEndingSignals[i], &restore, nullptr);
        }
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Only now, so that nothing typed after the prompt is echoed.
    const QByteArray prompt
        = (QStringLiteral("Password for ") + name + QStringLiteral(": ")).toUtf8();
    std::fwrite(prompt.constData(), 1, size_t(prompt.size()), stderr);
    std::fflush(stderr);
    const Read read = readLine(STDIN_FILENO, line);
    if (haveTerminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previous[i], nullptr);
    }
    return read;
}

} // namespace

const SecureBytes *PasswordSource::password(const QString &name, QString *error)
{
    if (!tried_) {
        tried_ = true;
        // What the messages call the source.
        const QString source
            = file_ == QLatin1String("-") ? QStringLiteral("standard input") : file_;
        SecureBytes line;
        Read read = Read::Nothing;
        if (file_ == QLatin1String("-")) {
            read = readLine(STDIN_FILENO, line);
            if (read == Read::Failed)
                error_ = QStringLiteral("cannot read the password from standard input: ")
                    + QString::fromLocal8Bit(std::strerror(errno));
        } else if (!file_.isNull()) {
            QFile file(file_);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                error_ = QStringLiteral("cannot read the password file ") + file_
                    + QStringLiteral(": ") + file.errorString();
                read = Read::Failed;
            } else if ((read = readLine(file.handle(), line)) == Read::Failed) {
                error_ = QStringLiteral("cannot read the password file ") + file_
                    + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            }
        } else if (isatty(STDIN_FILENO)) {
            read = askOnTerminal(name, line);
            // Typed, an empty line is the empty password, as it always was.
            if (read == Read::Nothing)
                read = Read::Line;
        } else {
            read = Read::Failed; // nothing to ask: the backups stay locked
        }
        if (read == Read::Line)
            password_ = std::move(line);
        else if (read == Read::TooLong)
            error_ = (file_.isNull() ? QStringLiteral("the password typed")
                                     : QStringLiteral("the password in ") + source)
                + QStringLiteral(" is longer than 1 MiB");
        else if (read == Read::Nothing)
            error_ = QStringLiteral("no password read from ") + source;
    }
    if (error)
        *error = error_;
    return password_ ? &*password_ : nullptr;
}
