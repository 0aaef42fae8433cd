// Fixed-width text fields. Reals are formatted through snprintf, which works
// from the exact binary value of the double (ties, which only arise for
// values exactly halfway in binary, follow the current rounding mode: to
// even). The result is then fitted into its columns: the optional 0 before
// the point goes first, asterisks when even that does not fit.
#include "platform/fixed_format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::fmt {

namespace {

std::string stars(int w) { return std::string(w > 0 ? w : 0, '*'); }

std::string right_justify(const std::string& body, int w) {
    if (w < 0 || static_cast<int>(body.size()) > w) return stars(w);
    return std::string(w - body.size(), ' ') + body;
}

// sign + body, dropping body's leading "0" before the point when the field
// has no room for it.
std::string fit_real(bool negative, std::string body, int w) {
    std::string text = (negative ? "-" : "") + body;
    if (static_cast<int>(text.size()) > w && body.size() > 1 && body[0] == '0' && body[1] == '.') {
        text = (negative ? "-" : "") + body.substr(1);
    }
    return right_justify(text, w);
}

bool has_nonzero_digit(const std::string& s) {
    for (char c : s) {
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

}  // namespace

std::string I(long long value, int w, int m) {
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    if (m > 0 && static_cast<int>(digits.size()) < m) digits.insert(0, m - digits.size(), '0');
    return right_justify((negative ? "-" : "") + digits, w);
}

std::string F(double value, int w, int d) {
    if (!std::isfinite(value) || d < 0 || w <= 0) return stars(w);
    const int size = std::snprintf(nullptr, 0, "%.*f", d, std::fabs(value));
    std::string body(size, '\0');
    std::snprintf(body.data(), size + 1, "%.*f", d, std::fabs(value));
    if (d == 0) body += '.';
    // A value that rounds to zero prints without its sign.
    const bool negative = std::signbit(value) && has_nonzero_digit(body);
    return fit_real(negative, body, w);
}

std::string E(double value, int w, int d) {
    if (!std::isfinite(value) || d < 1 || w <= 0) return stars(w);
    std::string digits;
    int exponent = 0;
    if (value == 0.0) {
        digits.assign(d, '0');
    } else {
        // d significant digits as "x.yyyye+zz"; the exponent of 0.xyyyy is one more.
        const int size = std::snprintf(nullptr, 0, "%.*e", d - 1, std::fabs(value));
        std::string text(size, '\0');
        std::snprintf(text.data(), size + 1, "%.*e", d - 1, std::fabs(value));
        const auto e = text.find('e');
        for (std::size_t i = 0; i < e; ++i) {
            if (text[i] != '.') digits += text[i];
        }
        exponent = std::atoi(text.c_str() + e + 1) + 1;
    }
    if (std::abs(exponent) > 99) return stars(w);
    const bool negative = std::signbit(value) && value != 0.0;
    std::string body = "0." + digits + "E" + (exponent < 0 ? "-" : "+");
    body += static_cast<char>('0' + std::abs(exponent) / 10);
    body += static_cast<char>('0' + std::abs(exponent) % 10);
    return fit_real(negative, body, w);
}

std::string A(std::string_view text, int w) {
    if (w <= 0) return {};
    if (static_cast<int>(text.size()) >= w) return std::string(text.substr(0, w));
    return std::string(w - text.size(), ' ') + std::string(text);
}

std::string X(int n) { return std::string(n > 0 ? n : 0, ' '); }

std::string columns(std::string_view line, int first, int last) {
    if (first < 1) first = 1;
    if (last < first) return {};
    std::string out(last - first + 1, ' ');
    for (int c = first; c <= last && c <= static_cast<int>(line.size()); ++c) out[c - first] = line[c - 1];
    return out;
}

namespace {

std::string without_blanks(std::string_view field) {
    std::string out;
    for (char c : field) {
        if (c != ' ' && c != '\t') out += c;
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<long long> read_I(std::string_view field) {
    const std::string s = without_blanks(field);
    if (s.empty()) return 0;
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (!is_digit(s[k])) return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> read_F(std::string_view field, int d) {
    const std::string s = without_blanks(field);
    if (s.empty()) return 0.0;
    std::size_t i = 0;
    std::string sign;
    if (s[i] == '+' || s[i] == '-') sign = s[i++];
    std::string whole, fraction;
    bool point = false;
    while (i < s.size() && is_digit(s[i])) whole += s[i++];
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && is_digit(s[i])) fraction += s[i++];
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // Exponent: E, e, D or d with an optional sign, or a bare sign.
    long long exponent = 0;
    if (i < s.size()) {
        if (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd') ++i;
        else if (s[i] != '+' && s[i] != '-') return std::nullopt;
        const auto e = read_I(std::string_view(s).substr(i));
        if (!e || i == s.size() || *e > 100000 || *e < -100000) return std::nullopt;
        exponent = *e;
    }
    // Without a point the digits are an integer scaled by 10**-d.
    if (!point) exponent -= d;
    const std::string text = sign + (whole.empty() ? "0" : whole) + "." + fraction + "e" + std::to_string(exponent);
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace platform::fmt
