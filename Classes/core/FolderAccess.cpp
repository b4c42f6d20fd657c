#include "FolderAccess.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>

namespace FolderAccess {

bool Problem::isMissing() const
{
    return error == ENOENT;
}

std::optional<Problem> listingProblem(const QString &path)
{
    // Opening the listing is the one test that answers for every cause alike, with its errno.
    DIR *dir = path.isEmpty() ? nullptr : ::opendir(QFile::encodeName(path).constData());
    const int error = path.isEmpty() ? ENOENT : errno;
    if (dir) {
        ::closedir(dir);
        return std::nullopt;
    }
    return Problem {error, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace FolderAccess
