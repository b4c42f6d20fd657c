#pragma once

#include <QtGlobal>

#include <cstddef>

// A number exactly as the database gave it: a 64-bit integer, a real, or absent.
// Equality and hash work on the numeric value, so the integer 300 equals the real 300.0.
class Number {
public:
    enum class Kind : quint8 { Null, Integer, Real };

    constexpr Number() = default;
    static constexpr Number fromInteger(qint64 v)
    {
        Number n;
        n.kind_ = Kind::Integer;
        n.i_ = v;
        return n;
    }
    static constexpr Number fromReal(double v)
    {
        Number n;
        n.kind_ = Kind::Real;
        n.d_ = v;
        return n;
    }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isInteger() const { return kind_ == Kind::Integer; }
    qint64 integerValue() const { return i_; }
    double realValue() const { return d_; }
    // Read as a real number, as every use but equality and hash does; null reads as 0.
    // Inline: exports read three of them for each of millions of fixes.
    double toDouble() const
    {
        switch (kind_) {
        case Kind::Integer:
            return static_cast<double>(i_);
        case Kind::Real:
            return d_;
        case Kind::Null:
            break;
        }
        return 0.0;
    }

    // Numeric equality; two nulls are equal, a null equals no number.
    friend bool operator==(const Number &a, const Number &b);
    // Numeric order (integers compared exactly, NaN after every other number, null first).
    friend bool operator<(const Number &a, const Number &b);
    std::size_t hash() const;

private:
    Kind kind_ = Kind::Null;
    union {
        qint64 i_ = 0;
        double d_;
    };
};
