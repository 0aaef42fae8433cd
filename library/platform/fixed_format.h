// Fixed-width text fields: writing and reading numbers and characters in
// fixed columns, as the configuration, time and packed files need them.
//
//   I(v, w, m)  integer right-justified in w columns, minus sign inside them,
//               at least m digits zero-filled when m > 0
//   F(v, w, d)  fixed point, d decimals, right-justified in w columns; the
//               digit 0 before the point is left out when there is no room
//               for it (0.5 in F7.6 is ".500000")
//   E(v, w, d)  exponent form 0.d...dE+xx right-justified in w columns
//               (0.0 in E14.7 is "0.0000000E+00", -1234.0 in E7.1 "-.1E+04")
//   A(s, w)     w characters: a longer text keeps its leftmost w, a shorter
//               one is right-justified with leading blanks
//   X(n)        n blanks
// A value that does not fit its field is written as w asterisks. Reals are
// rounded from their exact binary value; a negative zero prints as zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fmt {

std::string I(long long value, int w, int m = 0);
std::string F(double value, int w, int d);
std::string E(double value, int w, int d);
std::string A(std::string_view text, int w);
std::string X(int n);

// Builds one line of fixed-width fields; repeat groups are plain loops.
class Line {
public:
    Line& I(long long value, int w, int m = 0) { text_ += fmt::I(value, w, m); return *this; }
    Line& F(double value, int w, int d) { text_ += fmt::F(value, w, d); return *this; }
    Line& E(double value, int w, int d) { text_ += fmt::E(value, w, d); return *this; }
    Line& A(std::string_view text, int w) { text_ += fmt::A(text, w); return *this; }
    Line& A(std::string_view text) { text_ += text; return *this; }
    Line& X(int n) { text_ += fmt::X(n); return *this; }
    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }

private:
    std::string text_;
};

// Columns first..last (counted from 1, inclusive) of a line; columns beyond
// the end of the line read as blanks.
std::string columns(std::string_view line, int first, int last);

// Reading: blanks anywhere in the field are ignored; an all-blank field
// reads as 0. nullopt when the field holds anything but a number.
std::optional<long long> read_I(std::string_view field);
// Fw.d: a number with a decimal point (or an exponent) is taken as written;
// one without a point is an integer scaled by 10**-d (for d = 0, the integer).
std::optional<double> read_F(std::string_view field, int d = 0);

}  // namespace platform::fmt
