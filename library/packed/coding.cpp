// Row-difference packing of a real field into one byte per grid point, and
// its decoding. Every operation is carried out in single precision in the
// order written, so that a decoder following the same steps reproduces the
// writer's running values exactly and an encoder reproduces every byte.
#include "packed/coding.h"
#include "packed/packed.h"
#include "packed/packed_state.h"

#include <cmath>
#include <cstddef>

#include "platform/process.h"

namespace packed {

namespace {

// Single-precision ln 2 used to turn the natural logarithm into a base-2 one.
constexpr float ln2 = 0.6931472f;

// Packing exponents for which 2**exponent/254 and 2**(7-exponent) are both
// finite, nonzero single-precision reals (below -120 the scale overflows,
// above 127 the precision does).
constexpr int lowest_exponent = -120;
constexpr int highest_exponent = 127;

std::size_t points(int nx, int ny) {
    return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
}

}  // namespace

int rotating_checksum(std::span<const std::uint8_t> bytes) {
    int sum = 0;
    for (std::uint8_t b : bytes) {
        sum += b;
        if (sum >= 256) sum -= 255;
    }
    return sum;
}

PackStatus choose_scaling(float rmax, Scaling& scaling) {
    if (!std::isfinite(rmax)) return PackStatus::exponent_range;

    // Packing exponent: floor(log2(RMAX)) + 1, through the single-precision
    // logarithm; a constant field gets 1.
    int exponent = 1;
    if (rmax > 0.0f) {
        const float sexp = std::log(rmax) / ln2;
        exponent = static_cast<int>(std::floor(sexp)) + 1;
    }
    // Differences too small for a finite scale (below 2**-121) all fit the
    // bytes of the smallest usable exponent; only differences near the top
    // of the real range cannot be packed.
    if (exponent < lowest_exponent) exponent = lowest_exponent;
    if (exponent > highest_exponent) return PackStatus::exponent_range;

    scaling.exponent = exponent;
    scaling.precision = std::ldexp(1.0f, exponent) / 254.0f;
    scaling.scale = std::ldexp(1.0f, 7 - exponent);
    return PackStatus::ok;
}

PackStatus pack_field_scalar(std::span<const float> field, std::span<std::uint8_t> bytes, int nx, int ny,
                             PakVal& out) {
    const std::size_t row_length = static_cast<std::size_t>(nx);

    // Largest neighbour difference over the field values themselves: each
    // row's first point against the first point of the row below, every
    // other point against its left neighbour.
    float rmax = 0.0f;
    bool finite = true;
    for (int j = 0; j < ny; ++j) {
        const float* row = field.data() + static_cast<std::size_t>(j) * row_length;
        finite = finite && std::isfinite(row[0]);
        if (j > 0) {
            const float d = std::fabs(row[0] - row[-static_cast<std::ptrdiff_t>(row_length)]);
            if (d > rmax) rmax = d;
        }
        for (std::size_t i = 1; i < row_length; ++i) {
            finite = finite && std::isfinite(row[i]);
            const float d = std::fabs(row[i] - row[i - 1]);
            if (d > rmax) rmax = d;
        }
    }
    if (!finite) return PackStatus::not_finite;
    Scaling scaling;
    if (const PackStatus status = choose_scaling(rmax, scaling); status != PackStatus::ok) return status;
    const float scale = scaling.scale;
    const float first_value = field[0];

    // Each row's first point is coded against the reconstructed first point
    // of the row below, every other point against its reconstructed left
    // neighbour. Truncation toward zero lets the running error drift on long
    // steep slopes until a difference no longer fits a byte; the byte is then
    // clamped to 0..255 and the running value follows the clamped byte, so
    // the decoder stays in step with the encoder.
    float row_start = first_value;
    int checksum = 0;
    for (int j = 0; j < ny; ++j) {
        const std::size_t base = static_cast<std::size_t>(j) * row_length;
        const float* row = field.data() + base;
        std::uint8_t* out_row = bytes.data() + base;
        float v = row_start;
        for (std::size_t i = 0; i < row_length; ++i) {
            const int k = code_point(row[i], v, scale);
            out_row[i] = static_cast<std::uint8_t>(k);
            if (i == 0) row_start = v;
            checksum += k;
            if (checksum >= 256) checksum -= 255;
        }
    }

    out.precision = scaling.precision;
    out.exponent = scaling.exponent;
    out.first_value = first_value;
    out.checksum = checksum;
    return PackStatus::ok;
}

void pakout(std::span<const float> field, std::span<std::uint8_t> bytes, int nx, int ny, int /*nxy*/,
            float& precision, int& exponent, float& first_value, int& checksum) {
    if (nx < 1 || ny < 1 || field.size() < points(nx, ny) || bytes.size() < points(nx, ny)) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* pakout: field or byte buffer smaller than the grid")
            .line(" Grid size (nx, ny)    : ", nx, ny)
            .line(" Field and buffer sizes: ", field.size(), bytes.size());
    }
    PakVal& result = output().last_field();
    switch (pack_field(field, bytes, nx, ny, result)) {
        case PackStatus::ok:
            break;
        case PackStatus::not_finite:
            throw platform::Stop::numbered(900).line("*ERROR* pakout: field holds a value that is not a finite number");
        case PackStatus::exponent_range:
            throw platform::Stop::numbered(900).line(
                "*ERROR* pakout: field differences exceed the range of the packing exponent");
    }
    precision = result.precision;
    exponent = result.exponent;
    first_value = result.first_value;
    checksum = result.checksum;
}

void pakinp(std::span<float> window, std::span<const std::uint8_t> bytes, int nx, int ny, int first_column,
            int first_row, int lx, int ly, float precision, int exponent, float first_value, int& checksum) {
    // The window must lie inside the packed grid; the sums are done in 64 bits
    // so that no argument can wrap them.
    const long long last_column = static_cast<long long>(first_column) + lx - 1;
    const long long last_row = static_cast<long long>(first_row) + ly - 1;
    if (nx < 1 || ny < 1 || first_column < 1 || first_row < 1 || lx < 1 || ly < 1 || last_column > nx ||
        last_row > ny) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* pakinp: window reaches beyond the packed grid")
            .line(" Packed grid (nx, ny)    : ", nx, ny)
            .line(" Window start (col, row) : ", first_column, first_row)
            .line(" Window size (lx, ly)    : ", lx, ly);
    }
    if (bytes.size() < points(nx, ny) || window.size() < points(lx, ly)) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* pakinp: byte buffer or window array smaller than its grid")
            .line(" Byte buffer: ", bytes.size(), " needed: ", points(nx, ny))
            .line(" Window     : ", window.size(), " needed: ", points(lx, ly));
    }

    const std::size_t row_length = static_cast<std::size_t>(nx);
    const std::size_t window_length = static_cast<std::size_t>(lx);
    // Exponents outside the range of pakout cannot come from a sound label;
    // ldexp keeps the step a defined value for them all the same.
    const float step = 1.0f / std::ldexp(1.0f, 7 - exponent);

    // First column: the running value climbs row by row; the values are
    // stored as decoded, without the small-value test.
    float v = first_value;
    for (int j = 1; j <= ny; ++j) {
        v = v + static_cast<float>(bytes[static_cast<std::size_t>(j - 1) * row_length] - 127) * step;
        if (j >= first_row && j <= last_row) {
            window[static_cast<std::size_t>(j - first_row) * window_length] = v;
        }
    }

    // Each window row runs from its decoded first-column value to the right;
    // stored values smaller in magnitude than the precision become 0.0, the
    // running value itself is never zeroed.
    for (int l = 0; l < ly; ++l) {
        const std::size_t j = static_cast<std::size_t>(first_row - 1 + l);
        const std::uint8_t* row = bytes.data() + j * row_length;
        float* out = window.data() + static_cast<std::size_t>(l) * window_length;
        float a = out[0];
        for (long long i = 2; i <= last_column; ++i) {
            a = a + static_cast<float>(row[i - 1] - 127) * step;
            if (i >= first_column) out[i - first_column] = std::fabs(a) < precision ? 0.0f : a;
        }
    }

    if (checksum == 0) checksum = rotating_checksum(bytes.first(points(nx, ny)));
}

}  // namespace packed
