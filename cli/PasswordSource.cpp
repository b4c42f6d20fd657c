#include "PasswordSource.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// A line of at most what `fd` gives, without its line end ("\n" or "\r\n"), grown in a buffer
// whose old copies are wiped. Nullopt on a read error.
std::optional<SecureBytes> readLine(int fd)
{
    SecureBytes line(256);
    qsizetype used = 0;
    for (;;) {
        unsigned char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0 || c == '\n')
            break;
        if (used == line.size()) {
            SecureBytes bigger(line.size() * 2);
            std::memcpy(bigger.data(), line.data(), size_t(used));
            line = std::move(bigger);
        }
        line.data()[used++] = c;
    }
    if (used > 0 && line.data()[used - 1] == '\r')
        --used;
    line.truncate(used);
    return line;
}

// Echo off while the line is typed; the line end the user typed is not echoed either.
std::optional<SecureBytes> askOnTerminal(const QString &name)
{
    termios saved {};
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Only now, so that nothing typed after the prompt is echoed.
    const QByteArray prompt
        = (QStringLiteral("Password for ") + name + QStringLiteral(": ")).toUtf8();
    std::fwrite(prompt.constData(), 1, size_t(prompt.size()), stderr);
    std::fflush(stderr);
    std::optional<SecureBytes> line = readLine(STDIN_FILENO);
    if (haveTerminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return line;
}

} // namespace

const SecureBytes *PasswordSource::password(const QString &name, QString *error)
{
    if (!tried_) {
        tried_ = true;
        if (file_ == QLatin1String("-")) {
            password_ = readLine(STDIN_FILENO);
            if (!password_)
                error_ = QStringLiteral("cannot read the password from standard input: ")
                    + QString::fromLocal8Bit(std::strerror(errno));
        } else if (!file_.isNull()) {
            QFile file(file_);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                error_ = QStringLiteral("cannot read the password file ") + file_
                    + QStringLiteral(": ") + file.errorString();
            } else if (!(password_ = readLine(file.handle()))) {
                error_ = QStringLiteral("cannot read the password file ") + file_
                    + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            }
        } else if (isatty(STDIN_FILENO)) {
            password_ = askOnTerminal(name);
        }
    }
    if (error)
        *error = error_;
    return password_ ? &*password_ : nullptr;
}
