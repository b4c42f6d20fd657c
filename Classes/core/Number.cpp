#include "Number.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

// Exact three-way comparison of an integer with a real that is not NaN.
int compareIntegerReal(qint64 i, double d)
{
    // A double can hold 2^63 but qint64 cannot, so both range checks must come before the cast
    // below, which would otherwise be undefined; -2^63 itself fits.
    if (d >= kTwo63)
        return -1;
    if (d < -kTwo63)
        return 1;
    const double whole = std::trunc(d);
    const auto wi = static_cast<qint64>(whole);
    if (i != wi)
        return i < wi ? -1 : 1;
    // The whole parts are equal here, so the fraction decides: 3 against 3.5 gives -1, -3 against
    // -3.5 gives 1.
    if (d > whole)
        return -1;
    if (d < whole)
        return 1;
    return 0;
}

} // namespace

bool operator==(const Number &a, const Number &b)
{
    using K = Number::Kind;
    if (a.kind_ == K::Null || b.kind_ == K::Null)
        return a.kind_ == b.kind_;
    if (a.kind_ == K::Integer && b.kind_ == K::Integer)
        return a.i_ == b.i_;
    if (a.kind_ == K::Real && b.kind_ == K::Real)
        return a.d_ == b.d_;
    if (a.kind_ == K::Integer)
        return !std::isnan(b.d_) && compareIntegerReal(a.i_, b.d_) == 0;
    return !std::isnan(a.d_) && compareIntegerReal(b.i_, a.d_) == 0;
}

bool operator<(const Number &a, const Number &b)
{
    using K = Number::Kind;
    if (a.kind_ == K::Null || b.kind_ == K::Null)
        return a.kind_ == K::Null && b.kind_ != K::Null;
    if (a.kind_ == K::Integer && b.kind_ == K::Integer)
        return a.i_ < b.i_;
    const bool aNan = a.kind_ == K::Real && std::isnan(a.d_);
    const bool bNan = b.kind_ == K::Real && std::isnan(b.d_);
    // Two NaNs are not less than each other, which keeps this a consistent order for sorting.
    if (aNan || bNan)
        return !aNan && bNan;
    if (a.kind_ == K::Real && b.kind_ == K::Real)
        return a.d_ < b.d_;
    if (a.kind_ == K::Integer)
        return compareIntegerReal(a.i_, b.d_) < 0;
    return compareIntegerReal(b.i_, a.d_) > 0;
}

std::size_t Number::hash() const
{
    switch (kind_) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        return std::hash<qint64> {}(i_);
    case Kind::Real:
        // A real with an integral value hashes as that integer, so that equal numbers hash alike.
        if (d_ == 0.0)
            return std::hash<qint64> {}(0);
        // The range test keeps the cast defined; no qint64 equals a real outside it, so hashing
        // the bits there splits no equal pair.
        if (d_ == std::trunc(d_) && d_ >= -kTwo63 && d_ < kTwo63)
            return std::hash<qint64> {}(static_cast<qint64>(d_));
        quint64 bits;
        std::memcpy(&bits, &d_, sizeof bits);
        return std::hash<quint64> {}(bits);
    }
    return 0;
}
