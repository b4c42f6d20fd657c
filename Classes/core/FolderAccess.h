#pragma once

#include <QString>

#include <optional>

// Whether a folder can be listed, and if not the system's reason, for messages that name it.
namespace FolderAccess {

struct Problem {
    int error = 0; // errno of the failed listing
    QString reason; // the system's text for it
    bool isMissing() const;
};

// Nothing when the folder can be listed; otherwise why not (missing, not a folder, no access).
std::optional<Problem> listingProblem(const QString &path);

} // namespace FolderAccess
