#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>

#include <atomic>
#include <cstdio>

// The one channel for notes from the libraries (the manifest reader, the database wrapper)
// and the catalogue, so that one sink set here receives them all. A note under a logging
// category is one line of text; one without is bytes for standard error, as they are.
namespace LibraryNotes {

using Category = const QLoggingCategory &(*)();
using Sink = void (*)(Category category, QByteArrayView text);

// Where each note went before there was a channel: the category's warnings, or standard error.
inline void writeDefault(Category category, QByteArrayView text)
{
    if (category) {
        qCWarning(category, "%s", text.toByteArray().constData());
        return;
    }
    if (text.isEmpty())
        return;
    std::fwrite(text.data(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

inline std::atomic<Sink> sink_ {&writeDefault};

// Null restores the default.
inline void setSink(Sink sink)
{
    sink_.store(sink ? sink : &writeDefault);
}

inline void write(Category category, QByteArrayView text)
{
    sink_.load()(category, text);
}

} // namespace LibraryNotes
