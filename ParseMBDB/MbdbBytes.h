#pragma once

// Byte-level readers shared by the manifest parser and the entries' lazy decoding.
// The input is outside data: the string readers check their bounds against the data length,
// and the integer readers are called only where the caller has checked them.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QtGlobal>

#include <cstring>

namespace mbdb_bytes {

inline quint16 be16(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint16((u[0] << 8) | u[1]);
}

inline quint32 be32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | u[3];
}

inline quint64 be64(const char *p)
{
    return (quint64(be32(p)) << 32) | be32(p + 4);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool isValidUtf8(const char *data, qsizetype length)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    qsizetype i = 0;
    while (i < length) {
        // Plain ASCII eight bytes at a time.
        while (length - i >= 8) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= length)
            break;
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uchar lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (length - i <= extra)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// A string field: 2-byte big-endian length, then that many bytes; 0xFFFF stands for the
// empty text with no bytes. The text is the bytes before the first zero byte, as UTF-8.

// The number of bytes that follow a field's length bytes.
inline qsizetype stringBytes(quint16 lengthField)
{
    return lengthField == 0xFFFF ? 0 : lengthField;
}

// Checks that the field at `pos` lies within the data and advances past it; false, `pos`
// unchanged, when it runs past the end.
inline bool skipString(const char *data, qsizetype length, qsizetype &pos)
{
    if (pos < 0 || length - pos < 2)
        return false;
    const qsizetype field = 2 + stringBytes(be16(data + pos));
    if (length - pos < field)
        return false;
    pos += field;
    return true;
}

// The bytes of a field's text: those before the first zero byte.
inline QByteArrayView textBytes(const char *bytes, qsizetype size)
{
    const void *zero = size ? std::memchr(bytes, 0, size_t(size)) : nullptr;
    return QByteArrayView(bytes, zero ? static_cast<const char *>(zero) - bytes : size);
}

// The text of a field's bytes, or "<null>" when they are not valid UTF-8. A leading
// byte-order mark stays in the text as U+FEFF, so that the text matches the bytes.
inline QString fieldText(const char *bytes, qsizetype size)
{
    const QByteArrayView text = textBytes(bytes, size);
    if (!isValidUtf8(text.data(), text.size()))
        return QStringLiteral("<null>");
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(text);
}

// Reads the field at `pos` into `out` and advances past it; false, `pos` unchanged, when it
// runs past the end.
inline bool readString(const char *data, qsizetype length, qsizetype &pos, QString &out)
{
    const qsizetype at = pos;
    if (!skipString(data, length, pos))
        return false;
    out = fieldText(data + at + 2, pos - at - 2);
    return true;
}

} // namespace mbdb_bytes
