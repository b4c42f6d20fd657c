#pragma once

#include <QByteArray>

#include <cstring>
#include <string_view>

// Writes one record of at most `most` bytes at the end of a buffer through a pointer: the
// buffer grows once for the record, each piece is copied without a check of its own, and the
// buffer is cut back to what was written when the room closes. Exports write millions of
// records this way.
class ByteRoom {
public:
    ByteRoom(QByteArray &out, qsizetype most)
        : out_(out)
    {
        const qsizetype start = out_.size();
        out_.resize(start + most);
        at = out_.data() + start;
    }
    ~ByteRoom() { out_.resize(at - out_.data()); }
    ByteRoom(const ByteRoom &) = delete;
    ByteRoom &operator=(const ByteRoom &) = delete;

    template <std::size_t N> void put(const char (&text)[N])
    {
        std::memcpy(at, text, N - 1);
        at += N - 1;
    }
    void put(std::string_view text)
    {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    void put(const QByteArray &text)
    {
        std::memcpy(at, text.constData(), size_t(text.size()));
        at += text.size();
    }
    void put(char c) { *at++ = c; }
    // A text held in a buffer of N bytes: all N copied in one fixed move (the room must hold
    // them), the text's own length kept.
    template <std::size_t N> void putFrom(std::string_view text)
    {
        std::memcpy(at, text.data(), N);
        at += text.size();
    }

    char *at; // where the next byte goes

private:
    QByteArray &out_;
};
