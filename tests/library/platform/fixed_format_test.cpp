#include "platform/fixed_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fmt = platform::fmt;

namespace {

struct RealCase {
    double value;
    char form;  // 'F' or 'E'
    int w, d;
    const char* expected;
};

// googletest calls this when it prints a failing parameter, so a failure shows the value and the
// form, such as 0.5 F7.6.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.value << " " << c.form << c.w << "." << c.d; }

class RealForms : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealForms, WritesExactColumns) {
    const RealCase& c = GetParam();
    const std::string text = c.form == 'F' ? fmt::F(c.value, c.w, c.d) : fmt::E(c.value, c.w, c.d);
    EXPECT_EQ(text, c.expected);
    // Every result, including a field of stars, must be exactly w characters long.
    EXPECT_EQ(static_cast<int>(text.size()), c.w);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// 0.5 as F7.6 would need 8 columns as 0.500000, so the leading zero is dropped and .500000 is
// written. 9.999999 at F7.5 rounds to 10.00000, one column too many, so the field is stars.
INSTANTIATE_TEST_SUITE_P(
    HeaderNumberForms, RealForms,
    ::testing::Values(
        // The grid-definition and level forms of the packed file header.
        RealCase{0.5, 'F', 7, 6, ".500000"}, RealCase{0.0, 'F', 7, 6, ".000000"},
        RealCase{-0.5, 'F', 7, 5, "-.50000"}, RealCase{-97.5, 'F', 7, 3, "-97.500"},
        RealCase{90.0, 'F', 7, 4, "90.0000"}, RealCase{1000.0, 'F', 7, 2, "1000.00"},
        RealCase{-1234.0, 'E', 7, 1, "-.1E+04"}, RealCase{9.999999, 'F', 7, 5, "*******"},
        RealCase{0.0, 'F', 6, 5, ".00000"}, RealCase{0.995, 'F', 6, 5, ".99500"},
        RealCase{1.9999, 'F', 6, 4, "1.9999"}, RealCase{850.0, 'F', 6, 2, "850.00"},
        RealCase{1000.0, 'F', 6, 1, "1000.0"}, RealCase{10000.0, 'F', 6, 0, "10000."}));

// In E form the mantissa lies in [0.1, 1): 1.0 becomes 0.1000000E+01. For 1.0e99 the exponent
// would be +100, and with three digits the result does not fit in the field, so it is written as
// stars.
INSTANTIATE_TEST_SUITE_P(
    OtherForms, RealForms,
    ::testing::Values(
        // Leading zero kept when there is room; rounding carries.
        RealCase{0.5, 'F', 8, 6, "0.500000"}, RealCase{0.04, 'F', 6, 1, "   0.0"},
        RealCase{9.96, 'F', 4, 1, "10.0"}, RealCase{9.96, 'F', 3, 1, "***"},
        RealCase{12.5, 'F', 5, 0, "  12."}, RealCase{-3.25, 'F', 8, 3, "  -3.250"},
        // Negative zero and negative values that round to zero have no sign.
        RealCase{-0.0, 'F', 7, 2, "   0.00"}, RealCase{-0.0001, 'F', 7, 2, "   0.00"},
        RealCase{-0.0001, 'F', 3, 2, ".00"}, RealCase{-0.0, 'E', 14, 7, " 0.0000000E+00"},
        RealCase{-0.006, 'F', 7, 2, "  -0.01"},
        // Rounding works on the exact binary value: 0.995 is a little below
        // the half, 0.015625 a true half (ties go to the even digit).
        RealCase{0.995, 'F', 5, 2, " 0.99"}, RealCase{0.015625, 'F', 6, 5, ".01562"},
        RealCase{0.125, 'F', 5, 2, " 0.12"}, RealCase{0.375, 'F', 5, 2, " 0.38"},
        RealCase{2.5, 'F', 3, 0, " 2."}, RealCase{0.125, 'E', 8, 2, "0.12E+00"},
        // Exponent form.
        RealCase{0.0, 'E', 14, 7, " 0.0000000E+00"},
        RealCase{static_cast<double>(0.007874016f), 'E', 14, 7, " 0.7874016E-02"},
        RealCase{1.0, 'E', 14, 7, " 0.1000000E+01"}, RealCase{-123456.789, 'E', 14, 7, "-0.1234568E+06"},
        RealCase{9.99999999, 'E', 14, 7, " 0.1000000E+02"}, RealCase{1.5e-30, 'E', 10, 3, " 0.150E-29"},
        RealCase{1.0e98, 'E', 10, 3, " 0.100E+99"}, RealCase{1.0e99, 'E', 10, 3, "**********"},
        RealCase{1.0e-100, 'E', 10, 3, " 0.100E-99"}, RealCase{1.0e-101, 'E', 10, 3, "**********"},
        RealCase{-1234.0, 'E', 6, 1, "******"},
        // Not a number and infinities fill the field.
        RealCase{nan, 'F', 6, 2, "******"}, RealCase{inf, 'F', 6, 2, "******"},
        RealCase{-inf, 'E', 14, 7, "**************"}, RealCase{nan, 'E', 14, 7, "**************"}));

TEST(IntegerForm, WritesExactColumns) {
    struct Case {
        long long value;
        int w, m;
        const char* expected;
    };
    const Case cases[] = {
        {100, 2, 0, "**"},  {-1, 2, 0, "-1"},    {-10, 2, 0, "**"},     {7, 3, 3, "007"},
        {-7, 4, 3, "-007"}, {-7, 3, 3, "***"},   {1234, 3, 3, "***"},   {0, 2, 0, " 0"},
        {42, 5, 0, "   42"}, {5, 4, 2, "  05"},  {std::numeric_limits<long long>::min(), 20, 0, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmt::I(c.value, c.w, c.m), c.expected) << c.value << " I" << c.w << "." << c.m;
    }
}

// columns takes columns first to last, counted from 1 and inclusive, and pads with blanks past the
// end of the text. columns("abc", 2, 6) gives bc followed by three blanks.
TEST(TextForms, CharactersBlanksAndLines) {
    EXPECT_EQ(fmt::A("TEMPERATURE", 4), "TEMP");  // leftmost w kept
    EXPECT_EQ(fmt::A("UW", 4), "  UW");           // right-justified
    EXPECT_EQ(fmt::A("INDX", 4), "INDX");
    EXPECT_EQ(fmt::X(3), "   ");
    EXPECT_EQ(fmt::X(0), "");
    const std::string line = fmt::Line().I(95, 2).I(1, 2).A("TEMP", 4).X(1).F(1.5, 5, 2).E(0.0, 14, 7);
    EXPECT_EQ(line, "95 1TEMP  1.50 0.0000000E+00");
    EXPECT_EQ(fmt::columns("abcdef", 2, 4), "bcd");
    EXPECT_EQ(fmt::columns("abc", 2, 6), "bc   ");
    EXPECT_EQ(fmt::columns("abc", 5, 6), "  ");
}

// Blanks anywhere in the field are ignored, so " 1 0 0" reads as 100, and a blank or empty field
// reads as 0. Letters, a point, a lone sign or a value beyond long long give an empty optional.
TEST(Reading, IntegersIgnoreBlanks) {
    EXPECT_EQ(fmt::read_I(" 1 0 0"), 100);
    EXPECT_EQ(fmt::read_I("  42"), 42);
    EXPECT_EQ(fmt::read_I("42  "), 42);
    EXPECT_EQ(fmt::read_I(" -7 "), -7);
    EXPECT_EQ(fmt::read_I("    "), 0);
    EXPECT_EQ(fmt::read_I(""), 0);
    EXPECT_EQ(fmt::read_I("abc"), std::nullopt);
    EXPECT_EQ(fmt::read_I("1.5"), std::nullopt);
    EXPECT_EQ(fmt::read_I("-"), std::nullopt);
    EXPECT_EQ(fmt::read_I("99999999999999999999"), std::nullopt);
}

// d sets the implied decimals only when the field has no point: "125" with d=2 is 1.25, but "12.5"
// stays 12.5. The point also applies to the mantissa of an exponent, so "15E1" with d=1 is 1.5E1,
// which is 15.
TEST(Reading, RealsWithAndWithoutPoint) {
    struct Case {
        const char* field;
        int d;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"1000", 0, 1000.0},   {"  850.", 0, 850.0},  {"      ", 0, 0.0},    {"abc", 0, std::nullopt},
        {"  1.5 ", 0, 1.5},    {" -2.25", 0, -2.25},  {"125", 2, 1.25},     {"12.5", 2, 12.5},
        {"1 2 5", 1, 12.5},    {"1.5E2", 0, 150.0},   {"1.5e-1", 0, 0.15},  {"1.5D+2", 0, 150.0},
        {"15E1", 1, 15.0},     {".5", 0, 0.5},        {"-.5", 3, -0.5},     {"0.1", 0, 0.1},
        {"1.5E", 0, std::nullopt}, {"1.5x", 0, std::nullopt}, {".", 0, std::nullopt}, {"+", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmt::read_F(c.field, c.d), c.expected) << '"' << c.field << "\" d=" << c.d;
    }
}

}  // namespace
