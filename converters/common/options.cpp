// The option scanner's reading of a value.
#include "options.h"

#include <charconv>
#include <cmath>

#include "platform/fixed_format.h"
#include "platform/process.h"

namespace common::detail {

namespace fmt = platform::fmt;

// With a stop number, the numbered stop of that status is thrown; otherwise a plain stop of status
// 1. Either way it carries the given line.
void refuse(const std::string& line, std::optional<int> stop) {
    throw (stop ? platform::Stop::numbered(*stop) : platform::Stop::plain(1)).line(line);
}

void warn(const std::string& line) { platform::write_stdout_line(line); }

namespace {

// Only spaces are removed, not tabs.
std::string without_blanks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

// The nearest single-precision real to a number's text (the reading of the
// text itself, not of its nearest double).
float nearest_float(const std::string& text, double read) {
    // std::from_chars rejects a leading '+', so it is skipped. Text that from_chars cannot read
    // whole falls back to rounding the double that read_F has already produced.
    std::string digits = without_blanks(text);
    const char* first = digits.data() + (!digits.empty() && digits[0] == '+' ? 1 : 0);
    const char* last = digits.data() + digits.size();
    float number = 0.0f;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc() && end == last) return number;
    return static_cast<float>(read);
}

void check_width(const std::string& value, const Limits& limits, const std::string& argument) {
    // Width 0 means any length. The length counts blanks, so " 12" is three characters.
    if (limits.width > 0 && value.size() > static_cast<std::size_t>(limits.width)) {
        refuse("Option value is longer than its field of " + std::to_string(limits.width) +
               (limits.width == 1 ? " character: " : " characters: ") + argument);
    }
}

void check_range(double v, const Limits& limits, const std::string& argument) {
    // For example, low 0 with low_open and an infinite high gives the message range "above 0"; a
    // closed low gives "at least 0".
    const bool above_low = limits.low_open ? v > limits.low : v >= limits.low;
    if (above_low && v <= limits.high) return;
    std::string range;
    if (std::isinf(limits.high)) {
        range = (limits.low_open ? "above " : "at least ") + platform::message_line(limits.low);
    } else if (std::isinf(limits.low)) {
        range = "at most " + platform::message_line(limits.high);
    } else {
        range = (limits.low_open ? "above " : "") + platform::message_line(limits.low) + " to " +
                platform::message_line(limits.high);
    }
    refuse("Option value out of range: " + argument + " (" + range + ")");
}

// Numbers separated by commas or blanks, each also as the nearest
// single-precision real to its text.
std::vector<double> read_list(std::string_view text, std::size_t count, const std::string& argument,
                              std::vector<float>& reals) {
    // Numbers may be separated by blanks or tabs, with at most one comma between them. With a
    // count of 3, "1, 2 3" reads as 1, 2 and 3, but a doubled comma is refused.
    std::vector<double> values;
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    };
    for (std::size_t k = 0; k < count; ++k) {
        skip_blanks();
        if (k > 0 && at < text.size() && text[at] == ',') {
            ++at;
            skip_blanks();
        }
        // The '+' is skipped here for the same reason as in nearest_float: from_chars does not
        // take it.
        if (at < text.size() && text[at] == '+') ++at;
        double v = 0.0;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), v);
        // from_chars accepts "inf" and "nan", so a finiteness check is needed as well as a parse
        // check.
        if (error != std::errc() || end == first || !std::isfinite(v)) {
            refuse("Option value is not " + std::to_string(count) + " numbers separated by commas: " + argument);
        }
        values.push_back(v);
        float real = 0.0f;
        // The float is read from exactly the characters that gave the double, so both values come
        // from the same text.
        const auto [real_end, real_error] = std::from_chars(first, end, real);
        reals.push_back(real_error == std::errc() && real_end == end ? real : static_cast<float>(v));
        at = static_cast<std::size_t>(end - text.data());
    }
    // Trailing blanks are allowed; anything else, such as a fourth number when three are wanted,
    // is refused.
    skip_blanks();
    if (at != text.size()) {
        refuse("Option value is not " + std::to_string(count) + " numbers separated by commas: " + argument);
    }
    return values;
}

}  // namespace

Value read_value(Field field, const Limits& limits, std::span<const Choice> choices, const std::string& argument) {
    Value v;
    // The leading "-x" is dropped. The scanner only hands over arguments of at least two
    // characters.
    v.text = argument.substr(2);
    if (v.text.find_first_not_of(' ') == std::string::npos) refuse("Option value is missing: " + argument);
    switch (field) {
        case Field::text:
            break;
        case Field::integer: {
            check_width(v.text, limits, argument);
            const std::optional<long long> n = fmt::read_I(v.text);
            // The value must fit in an int, because it is later stored by a cast to int.
            if (!n || *n > std::numeric_limits<int>::max() || *n < std::numeric_limits<int>::min()) {
                refuse("Option value is not a number: " + argument);
            }
            v.number = static_cast<double>(*n);
            check_range(v.number, limits, argument);
            break;
        }
        case Field::real: {
            check_width(v.text, limits, argument);
            // The value is read as an Fw.0 field.
            const std::optional<double> r = fmt::read_F(v.text, 0);
            if (!r || !std::isfinite(*r)) refuse("Option value is not a number: " + argument);
            v.number = *r;
            v.real = nearest_float(v.text, *r);
            check_range(v.number, limits, argument);
            break;
        }
        case Field::reals:
            // For reals, width holds the count of numbers, so no width check applies to the text.
            v.numbers = read_list(v.text, static_cast<std::size_t>(limits.width), argument, v.reals);
            for (double n : v.numbers) check_range(n, limits, argument);
            break;
        case Field::choice: {
            // Letters are compared ASCII case-insensitively, and the first matching choice in
            // table order wins. A choice's value is not range-checked.
            for (const Choice& c : choices) {
                if (v.text.size() != c.text.size()) continue;
                bool same = true;
                for (std::size_t k = 0; k < c.text.size(); ++k) {
                    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
                    same = same && lower(v.text[k]) == lower(c.text[k]);
                }
                if (same) {
                    v.number = c.value;
                    return v;
                }
            }
            // The refusal lists every choice in table order, separated by commas.
            std::string allowed;
            for (const Choice& c : choices) allowed += (allowed.empty() ? "" : ", ") + std::string(c.text);
            refuse("Option value is not one of " + allowed + ": " + argument);
        }
    }
    return v;
}

}  // namespace common::detail
