#pragma once

#include "crypto/SecureBytes.h"

#include <QString>

#include <optional>

// The backup password of the command line, had once and only when a backup needs it: the
// first line of a file (or of standard input for "-"), else asked on the terminal with echo
// off when standard input is one. Never an argument: that would show in the process list.
class PasswordSource {
public:
    // The longest password line read; a source without end is read no further.
    static constexpr qsizetype kMaxPasswordBytes = qsizetype(1) << 20;

    // `file`: null when none was given.
    explicit PasswordSource(const QString &file)
        : file_(file)
    { }

    // The password; null when there is none to be had. `name` goes into the terminal prompt.
    // An unreadable file, one that gives nothing, or a line longer than the bound give null
    // and fill `error`. A signal that ends the program at the prompt restores echo first.
    const SecureBytes *password(const QString &name, QString *error);

private:
    QString file_;
    bool tried_ = false;
    std::optional<SecureBytes> password_;
    QString error_;
};
