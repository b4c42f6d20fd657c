#include "PropertyListGuard.h"

#include <QByteArrayView>

#include <algorithm>
#include <vector>

namespace {

quint64 bigEndian(const uchar *p, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A binary list ("bplist00"): objects found through an offset table described by the last 32
// bytes; arrays, sets and maps hold references (object numbers) to other objects.
struct Binary {
    const uchar *p = nullptr;
    quint64 end = 0; // where the trailer starts
    int offsetSize = 0, refSize = 0;
    quint64 objects = 0, top = 0, table = 0;

    bool load(const QByteArray &bytes)
    {
        constexpr qsizetype kTrailer = 32;
        if (!bytes.startsWith("bplist00") || bytes.size() < 8 + kTrailer)
            return false;
        p = reinterpret_cast<const uchar *>(bytes.constData());
        end = quint64(bytes.size() - kTrailer);
        offsetSize = p[end + 6];
        refSize = p[end + 7];
        objects = bigEndian(p + end + 8, 8);
        top = bigEndian(p + end + 16, 8);
        table = bigEndian(p + end + 24, 8);
        return offsetSize >= 1 && offsetSize <= 8 && refSize >= 1 && refSize <= 8 && table <= end
            && objects <= (end - table) / quint64(offsetSize) && top < objects;
    }

    bool offset(quint64 object, quint64 &at) const
    {
        at = bigEndian(p + table + object * quint64(offsetSize), offsetSize);
        return at < end;
    }

    // The count in an object's marker, or in the integer object after it; `start` is where
    // the content begins. False when the count cannot be read.
    bool count(quint64 at, quint64 &n, quint64 &start) const
    {
        n = p[at] & 0xF;
        start = at + 1;
        if (n != 0xF)
            return true;
        if (start >= end || (p[start] >> 4) != 0x1 || (p[start] & 0xF) > 3)
            return false;
        const int width = 1 << (p[start] & 0xF);
        if (start + 1 + quint64(width) > end)
            return false;
        n = bigEndian(p + start + 1, width);
        start += 1 + quint64(width);
        return true;
    }

    // The references held by the object at `at` (none for anything but a container, or for
    // one whose references do not fit in the file: libplist refuses that).
    void references(quint64 at, quint64 &start, quint64 &n) const
    {
        const int kind = p[at] >> 4;
        if ((kind != 0xA && kind != 0xC && kind != 0xD) || !count(at, n, start)) {
            n = 0;
            return;
        }
        if (kind == 0xD)
            n = n > end ? end : 2 * n; // keys, then values
        if (n > (end - std::min(start, end)) / quint64(refSize))
            n = 0;
    }

    quint64 reference(quint64 start, quint64 k) const
    {
        return bigEndian(p + start + k * quint64(refSize), refSize);
    }
};

// Walks the object graph from the top object once, depth first, keeping for each object the
// number of values it expands to and its nesting depth.
bool binaryWithinBounds(const Binary &list)
{
    enum : quint8 { Unseen, Open, Done };
    std::vector<quint8> state(list.objects, Unseen);
    std::vector<quint64> expanded(list.objects, 0);
    std::vector<int> depth(list.objects, 0);
    struct Frame {
        quint64 object, start, n, next = 0, values = 1;
        int deepest = 0;
    };
    std::vector<Frame> stack;
    const auto open = [&](quint64 object) {
        quint64 at = 0, start = 0, n = 0;
        if (list.offset(object, at))
            list.references(at, start, n);
        state[object] = Open;
        stack.push_back({object, start, n});
    };
    open(list.top);
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.next < f.n) {
            const quint64 child = list.reference(f.start, f.next++);
            if (child >= list.objects)
                continue; // a dangling reference: libplist refuses the list
            if (state[child] == Open)
                return false; // the list contains itself
            if (state[child] == Unseen) {
                if (stack.size() > size_t(PropertyListGuard::kMaxNesting))
                    return false;
                open(child);
                continue;
            }
            f.values += expanded[child];
            f.deepest = std::max(f.deepest, depth[child]);
        } else {
            const quint64 object = f.object;
            expanded[object] = f.values;
            depth[object] = f.deepest + (f.n > 0 ? 1 : 0);
            state[object] = Done;
            stack.pop_back();
            if (expanded[object] > PropertyListGuard::kMaxExpandedValues
                || depth[object] > PropertyListGuard::kMaxNesting)
                return false;
            if (!stack.empty()) {
                stack.back().values += expanded[object];
                stack.back().deepest = std::max(stack.back().deepest, depth[object]);
            }
        }
        if (!stack.empty() && stack.back().values > PropertyListGuard::kMaxExpandedValues)
            return false;
    }
    return true;
}

bool isTagEnd(char c)
{
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Nesting of <array> and <dict> elements in an XML list; comments are not told apart, which
// can only count more.
bool xmlWithinBounds(const QByteArray &bytes)
{
    const QByteArrayView all(bytes);
    int depth = 0;
    for (qsizetype i = all.indexOf('<'); i >= 0; i = all.indexOf('<', i + 1)) {
        QByteArrayView tag = all.sliced(i + 1);
        const bool closing = tag.startsWith('/');
        if (closing)
            tag = tag.sliced(1);
        const qsizetype n = tag.startsWith("array") ? 5 : tag.startsWith("dict") ? 4 : 0;
        if (n == 0 || n >= tag.size() || !isTagEnd(tag[n]))
            continue;
        if (closing) {
            depth = std::max(0, depth - 1);
            continue;
        }
        const qsizetype close = all.indexOf('>', i);
        if (close > 0 && all[close - 1] == '/')
            continue; // an empty element
        if (++depth > PropertyListGuard::kMaxNesting)
            return false;
    }
    return true;
}

} // namespace

namespace PropertyListGuard {

bool isWithinBounds(const QByteArray &bytes)
{
    Binary list;
    if (list.load(bytes))
        return list.objects <= kMaxExpandedValues && binaryWithinBounds(list);
    return xmlWithinBounds(bytes);
}

QByteArray withoutZeroCharacters(const QByteArray &bytes)
{
    Binary list;
    if (!bytes.startsWith("bplist00")) {
        QByteArray out = bytes;
        return out.replace('\0', QByteArrayView("\xEF\xBF\xBD"));
    }
    if (!list.load(bytes))
        return bytes;
    // Only UTF-16 texts can carry a zero character; ASCII ones end at their first zero byte.
    QByteArray out = bytes;
    for (quint64 object = 0; object < list.objects; ++object) {
        quint64 at = 0, n = 0, start = 0;
        if (!list.offset(object, at) || (list.p[at] >> 4) != 0x6 || !list.count(at, n, start))
            continue;
        for (quint64 k = 0; k < n && start + 2 * k + 1 < list.end; ++k) {
            if (list.p[start + 2 * k] == 0 && list.p[start + 2 * k + 1] == 0) {
                out[qsizetype(start + 2 * k)] = char(0xFF);
                out[qsizetype(start + 2 * k + 1)] = char(0xFD);
            }
        }
    }
    return out;
}

} // namespace PropertyListGuard
