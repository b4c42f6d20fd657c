#include "FixTexts.h"

#include <deque>
#include <mutex>

namespace FixTexts {
namespace {

std::mutex mutex;
// A deque never moves what it holds as it grows.
std::deque<QString> &texts()
{
    static std::deque<QString> all;
    return all;
}

} // namespace

quint32 add(const QString &text)
{
    const std::lock_guard lock(mutex);
    std::deque<QString> &all = texts();
    if (all.size() >= kNone)
        return kNone;
    all.push_back(text);
    return quint32(all.size() - 1);
}

QString at(quint32 index)
{
    const std::lock_guard lock(mutex);
    const std::deque<QString> &all = texts();
    return index < all.size() ? all[index] : QString();
}

} // namespace FixTexts
