// Test-side reader of packed data files (see packed_reader.h).
#include "packed_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

namespace pkdtest {

namespace {

// Each record is these label characters followed by NX*NY data bytes (see record_length below).
constexpr int label_length = 50;

// Columns first..last (from 1) of a text; missing columns read as blanks.
std::string cols(const std::string& s, int first, int last) {
    std::string out;
    for (int c = first; c <= last; ++c) {
        const std::size_t i = static_cast<std::size_t>(c - 1);
        out += i < s.size() ? s[i] : ' ';
    }
    return out;
}

std::string strip(const std::string& s) {
    // Only space is trimmed; an all-blank text gives an empty string.
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// An integer field: blanks ignored, all blanks read as 0; nullopt otherwise.
std::optional<int> int_field(const std::string& field) {
    std::string digits;
    for (char c : field) {
        if (c != ' ') digits += c;
    }
    if (digits.empty()) return 0;
    // Blanks inside the field were removed above, so "1 2" reads as 12; text that stol cannot
    // read, or that has characters after the number, gives nullopt.
    std::size_t used = 0;
    try {
        const long v = std::stol(digits, &used);
        if (used != digits.size()) return std::nullopt;
        return static_cast<int>(v);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<float> real_field(const std::string& field) {
    const std::string t = strip(field);
    // Unlike int_field, an all-blank real field is unreadable, and the whole stripped text must
    // parse.
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const float v = std::strtof(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    return v;
}

std::string show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            // Bytes outside printable ASCII appear as \xhh, e.g. a carriage return as \x0d, so
            // problem texts show exactly what the file holds.
            out += "\\x";
            const char* hex = "0123456789abcdef";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return "\"" + out + "\"";
}

struct Reporter {
    // Refers to the caller's problem list and appends "record N: what" to it, so it must not
    // outlive that list.
    std::vector<std::string>& problems;
    void operator()(int record, const std::string& what) const {
        problems.push_back("record " + std::to_string(record) + ": " + what);
    }
};

Record read_record(const std::vector<std::uint8_t>& file, std::size_t record_length, int number) {
    Record r;
    r.number = number;
    // Records are numbered from 1. Callers keep number within the file's whole records, so both
    // ranges stay inside `file`.
    const std::size_t start = static_cast<std::size_t>(number - 1) * record_length;
    r.label = parse_label(std::string(file.begin() + static_cast<std::ptrdiff_t>(start),
                                      file.begin() + static_cast<std::ptrdiff_t>(start + label_length)));
    r.data.assign(file.begin() + static_cast<std::ptrdiff_t>(start + label_length),
                  file.begin() + static_cast<std::ptrdiff_t>(start + record_length));
    return r;
}

bool label_numbers_readable(const std::string& text) {
    // Checks the integer columns (year to level, and the exponent at 19-22) and both real fields;
    // the grid letters and the identifier (13-18) are not checked. It is needed because
    // parse_label turns unreadable numbers into 0.
    for (auto [a, b] : {std::pair{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {19, 22}}) {
        if (!int_field(cols(text, a, b))) return false;
    }
    return real_field(cols(text, 23, 36)) && real_field(cols(text, 37, 50));
}

// The header characters of a period, parsed; problems are reported against
// the period's first record.
bool parse_header(const std::string& text, Header& h, int record, const Reporter& report) {
    h.model = cols(text, 1, 4);
    bool ok = true;
    // An unreadable integer is reported and read as 0 and clears ok, but parsing goes on so every
    // bad field is reported at once.
    auto integer = [&](int a, int b, const char* what) {
        std::optional<int> v = int_field(cols(text, a, b));
        if (!v) {
            report(record, std::string("header ") + what + " unreadable: " + show(cols(text, a, b)));
            ok = false;
            return 0;
        }
        return *v;
    };
    h.forecast_hour = integer(5, 7, "forecast hour");
    h.minutes = integer(8, 9, "minutes");
    for (int i = 0; i < 12; ++i) {
        // Twelve 7-character grid fields fill columns 10-93; one that is unreadable becomes NaN
        // without failing the header.
        h.grid_text[i] = cols(text, 10 + 7 * i, 16 + 7 * i);
        h.grids[i] = real_field(h.grid_text[i]).value_or(std::numeric_limits<float>::quiet_NaN());
    }
    h.nx = integer(94, 96, "NX");
    h.ny = integer(97, 99, "NY");
    h.nz = integer(100, 102, "NZ");
    h.vertical_coordinate = integer(103, 104, "vertical coordinate");
    h.lenh = integer(105, 108, "LENH");
    return ok;
}

}  // namespace

int rotating_checksum(const std::vector<std::uint8_t>& bytes) {
    int sum = 0;
    for (std::uint8_t b : bytes) {
        sum += b;
        // Folds the carry back in, keeping the sum within 0..255, e.g. 200 + 100 = 300 becomes 45.
        if (sum >= 256) sum -= 255;
    }
    return sum;
}

Label parse_label(const std::string& text) {
    Label l;
    l.text = text;
    // Two-column fields: year, month, day, hour, forecast hour and level; an unreadable one reads
    // as 0.
    auto i2 = [&](int a) { return int_field(cols(text, a, a + 1)).value_or(0); };
    l.year = i2(1);
    l.month = i2(3);
    l.day = i2(5);
    l.hour = i2(7);
    l.forecast_hour = i2(9);
    l.level = i2(11);
    l.grid = cols(text, 13, 14);
    l.id = cols(text, 15, 18);
    l.exponent = int_field(cols(text, 19, 22)).value_or(0);
    l.precision = real_field(cols(text, 23, 36)).value_or(0.0f);
    l.first_value = real_field(cols(text, 37, 50)).value_or(0.0f);
    return l;
}

bool is_placeholder(const Record& r) {
    // A placeholder has forecast hour -1 in its label and data of blanks ending in byte 13.
    if (r.data.empty() || r.data.back() != 13 || r.label.forecast_hour != -1) return false;
    return std::all_of(r.data.begin(), r.data.end() - 1, [](std::uint8_t b) { return b == ' '; });
}

// Empty grids, and data shorter than NX*NY, give all zeros.
std::vector<float> unpack(const Record& r, int nx, int ny) {
    std::vector<float> out(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    if (out.empty() || r.data.size() < out.size()) return out;
    // Each byte codes a difference of (byte - 127) steps, with a step of 2^(exponent-7); exponent
    // 3 gives 1/16, so byte 143 adds 1.0.
    const float step = 1.0f / std::ldexp(1.0f, 7 - r.label.exponent);
    const float precision = r.label.precision;
    float column = r.label.first_value;
    for (int j = 0; j < ny; ++j) {
        const std::size_t base = static_cast<std::size_t>(j) * static_cast<std::size_t>(nx);
        // A row's first byte moves the first column on from the row before, starting at
        // first_value. Because the first data byte is 127, the first point equals first_value.
        column = column + static_cast<float>(static_cast<int>(r.data[base]) - 127) * step;
        out[base] = column;
        float a = column;
        for (int i = 1; i < nx; ++i) {
            a = a + static_cast<float>(static_cast<int>(r.data[base + i]) - 127) * step;
            // The rest of the row builds on its first point; magnitudes below precision read as 0,
            // except in the first column.
            out[base + i] = std::fabs(a) < precision ? 0.0f : a;
        }
    }
    return out;
}

const Record* find(const Period& period, const std::string& id, int level_index) {
    const Record* found = nullptr;
    for (const Record& r : period.data_records) {
        // Later matches overwrite earlier ones, so the last matching record is returned; nullptr
        // if there is none.
        if (r.label.id == id && r.label.level == level_index) found = &r;
    }
    return found;
}

std::vector<std::pair<const Record*, const Record*>> differing_records(const PackedFile& got, const PackedFile& want) {
    std::vector<std::pair<const Record*, const Record*>> differing;
    for (std::size_t p = 0; p < got.periods.size(); ++p) {
        const std::vector<Record>& records = got.periods[p].data_records;
        for (std::size_t r = 0; r < records.size(); ++r) {
            // A record is paired with the one at the same period and position in want; nullptr
            // where want has none. Records only in want are never listed.
            const Record* other = p < want.periods.size() && r < want.periods[p].data_records.size()
                                      ? &want.periods[p].data_records[r]
                                      : nullptr;
            if (!other || records[r].label.text != other->label.text || records[r].data != other->data) {
                differing.emplace_back(&records[r], other);
            }
        }
    }
    return differing;
}

PackedFile read_packed_file(const std::string& path) {
    PackedFile pf;
    // Problems with the content are collected in pf.problems. Reading stops at the first period
    // that cannot be framed, keeping the periods read before it.
    Reporter report{pf.problems};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        pf.problems.push_back("cannot open " + path);
        return pf;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One record must hold at least the label and the 108 fixed header characters.
    if (file.size() < label_length + 108) {
        pf.problems.push_back("file too short for one index record: " + std::to_string(file.size()) + " bytes");
        return pf;
    }

    // Grid size from the first index record: the header's NX and NY, their
    // thousands from the grid letters when the label carries letters.
    const std::string first_label(file.begin(), file.begin() + label_length);
    const std::string first_header(file.begin() + label_length, file.begin() + label_length + 108);
    const std::optional<int> hx = int_field(cols(first_header, 94, 96));
    const std::optional<int> hy = int_field(cols(first_header, 97, 99));
    if (!hx || !hy || *hx < 0 || *hy < 0) {
        pf.problems.push_back("record 1: header NX/NY unreadable: " + show(cols(first_header, 94, 99)));
        return pf;
    }
    const unsigned char g1 = static_cast<unsigned char>(first_label[12]);
    const unsigned char g2 = static_cast<unsigned char>(first_label[13]);
    // Grid letters at or above '@' carry thousands ('@' 0, 'A' 1): letters "AB" with NX 200 and NY
    // 500 give 1200 by 2500.
    const bool wide = g1 >= '@' && g2 >= '@';
    pf.nx = *hx + (wide ? (g1 - '@') * 1000 : 0);
    pf.ny = *hy + (wide ? (g2 - '@') * 1000 : 0);
    const long long nxy = static_cast<long long>(pf.nx) * pf.ny;
    // The first index record's data must hold the 108 fixed header characters, which head_start
    // below reads.
    if (nxy < 108) {
        pf.problems.push_back("record 1: grid of " + std::to_string(pf.nx) + " by " + std::to_string(pf.ny) +
                              " points cannot hold the header");
        return pf;
    }
    const std::size_t record_length = static_cast<std::size_t>(nxy) + label_length;
    // A size that is not a whole number of records is reported, but reading goes on; the integer
    // division drops the partial record.
    if (file.size() % record_length != 0) {
        pf.problems.push_back("file size " + std::to_string(file.size()) + " is not a whole number of " +
                              std::to_string(record_length) + "-byte records");
    }
    const int records = static_cast<int>(file.size() / record_length);

    int start = 1;
    // Each period is nh index records carrying the header, then one data record for each variable
    // of each level in header order.
    while (start <= records) {
        Period p;
        p.first_record = start;
        Record first = read_record(file, record_length, start);
        if (first.label.id != "INDX") {
            report(start, "period does not start with an index record (identifier " + show(first.label.id) + ")");
            break;
        }
        if (is_placeholder(first)) {
            report(start, "index record is still a placeholder (period never closed)");
            break;
        }
        // LENH sits in the first NXY header characters (NXY >= 108).
        const std::string head_start(first.data.begin(), first.data.begin() + 108);
        const std::optional<int> lenh = int_field(cols(head_start, 105, 108));
        if (!lenh || *lenh < 108 || *lenh > 8000) {
            report(start, "header length unreadable or out of range: " + show(cols(head_start, 105, 108)));
            break;
        }
        // LENH 300 over 200-byte data gives 2 records. LENH 400 gives 3, and the third must then
        // be all zero bytes by the check below.
        const int nh = static_cast<int>(*lenh / nxy) + 1;
        if (start + nh - 1 > records) {
            report(start, "file ends inside the index records of the period");
            break;
        }
        std::string header;
        for (int i = 0; i < nh; ++i) {
            p.index_records.push_back(i == 0 ? first : read_record(file, record_length, start + i));
            const Record& ir = p.index_records.back();
            header.append(ir.data.begin(), ir.data.end());
        }
        // Characters beyond LENH in the last index record are zero bytes.
        for (std::size_t c = static_cast<std::size_t>(*lenh); c < header.size(); ++c) {
            if (header[c] != '\0') {
                report(start + nh - 1, "index record holds a nonzero byte after the header end, at header column " +
                                            std::to_string(c + 1));
                break;
            }
        }
        // Drops the zero padding so the header text is exactly LENH characters.
        header.resize(static_cast<std::size_t>(*lenh));
        p.header.text = header;
        // The level list depends on these numbers, so an unreadable header ends the reading.
        if (!parse_header(header, p.header, start, report)) break;

        Header& h = p.header;
        // With grid letters, the header holds only the part below a thousand.
        if (h.nx != (wide ? pf.nx % 1000 : pf.nx) || h.ny != (wide ? pf.ny % 1000 : pf.ny)) {
            report(start, "header NX/NY " + std::to_string(h.nx) + " " + std::to_string(h.ny) +
                              " differ from the file's grid");
        }
        // Levels and variables in header order; LENH must match the list.
        int column = 109;
        int data_count = 0;
        bool levels_ok = h.nz >= 0;
        for (int l = 0; l < h.nz && levels_ok; ++l) {
            if (column + 7 > h.lenh) {
                report(start, "header ends inside level " + std::to_string(l + 1));
                levels_ok = false;
                break;
            }
            HeaderLevel level;
            level.value_text = cols(header, column, column + 5);
            level.value = real_field(level.value_text).value_or(std::numeric_limits<float>::quiet_NaN());
            const std::optional<int> nv = int_field(cols(header, column + 6, column + 7));
            if (!nv || *nv < 0) {
                report(start, "header variable count of level " + std::to_string(l + 1) + " unreadable");
                levels_ok = false;
                break;
            }
            column += 8;
            for (int k = 0; k < *nv; ++k) {
                if (column + 7 > h.lenh) {
                    report(start, "header ends inside the variables of level " + std::to_string(l + 1));
                    levels_ok = false;
                    break;
                }
                const std::optional<int> sum = int_field(cols(header, column + 4, column + 6));
                if (!sum || *sum < 0 || *sum > 255) {
                    report(start, "header checksum unreadable: " + show(cols(header, column + 4, column + 6)));
                }
                if (header[static_cast<std::size_t>(column + 6)] != ' ') {
                    report(start, "header variable entry not followed by a blank at column " +
                                      std::to_string(column + 7));
                }
                level.vars.emplace_back(cols(header, column, column + 3), sum.value_or(-1));
                column += 8;
            }
            data_count += static_cast<int>(level.vars.size());
            h.levels.push_back(std::move(level));
        }
        if (!levels_ok) break;
        // column - 1 is the last character the level list used, so it must equal LENH.
        if (column - 1 != h.lenh) {
            report(start, "LENH " + std::to_string(h.lenh) + " does not match the level list (" +
                              std::to_string(column - 1) + " characters)");
        }

        const int nrpt = nh + data_count;
        // A short file is reported here, but the records that exist are still read below.
        if (start + nrpt - 1 > records) {
            report(start, "file ends inside the period (" + std::to_string(nrpt) + " records from here)");
        }

        const Label& il = first.label;
        for (const Record& ir : p.index_records) {
            const Label& l = ir.label;
            // Index labels must carry INDX, level 0 and zero packing fields.
            if (l.id != "INDX" || l.level != 0 || l.exponent != 0 || l.precision != 0.0f || l.first_value != 0.0f) {
                report(ir.number, "index label fields wrong: " + show(l.text));
            }
            // The label has two columns, so longer forecasts are compared as 99.
            if (l.forecast_hour != std::min(h.forecast_hour, 99)) {
                report(ir.number, "index label forecast hour " + std::to_string(l.forecast_hour) +
                                      " does not match the header's " + std::to_string(h.forecast_hour));
            }
            if (!label_numbers_readable(l.text)) report(ir.number, "index label unreadable: " + show(l.text));
        }

        int number = start + nh;
        for (int l = 0; l < static_cast<int>(h.levels.size()); ++l) {
            for (const auto& [id, sum] : h.levels[l].vars) {
                // Only ends this level's variables; the following levels then break at once too,
                // because number stays past the end.
                if (number > records) break;
                Record r = read_record(file, record_length, number);
                const Label& lab = r.label;
                if (!label_numbers_readable(lab.text)) report(number, "label unreadable: " + show(lab.text));
                if (lab.year != il.year || lab.month != il.month || lab.day != il.day || lab.hour != il.hour) {
                    report(number, "date differs from the period's: " + show(lab.text));
                }
                if (lab.grid != il.grid) report(number, "grid field " + show(lab.grid) + " differs from " + show(il.grid));
                if (lab.level != l) {
                    report(number, "level index " + std::to_string(lab.level) + " where the header has " +
                                       std::to_string(l));
                }
                if (lab.id != id) report(number, "identifier " + show(lab.id) + " where the header has " + show(id));
                if (is_placeholder(r)) {
                    // Placeholders must carry zero packing values and a zero header checksum.
                    if (lab.exponent != 0 || lab.precision != 0.0f || lab.first_value != 0.0f) {
                        report(number, "placeholder label carries packing values: " + show(lab.text));
                    }
                    if (sum != 0) report(number, "placeholder record with header checksum " + std::to_string(sum));
                } else {
                    const int actual = rotating_checksum(r.data);
                    if (actual != sum) {
                        report(number, "checksum " + std::to_string(actual) + " of the data, header has " +
                                           std::to_string(sum));
                    }
                    if (lab.forecast_hour < 0 || lab.forecast_hour > 99) {
                        report(number, "data label forecast hour out of 0..99: " + std::to_string(lab.forecast_hour));
                    }
                    if (!r.data.empty() && r.data[0] != 127) {
                        report(number, "first data byte " + std::to_string(r.data[0]) + ", not 127");
                    }
                    const float expected = std::ldexp(1.0f, lab.exponent) / 254.0f;
                    // The negated comparison also catches a NaN precision; the tolerance is
                    // relative, 1e-6 of the expected value.
                    if (!(std::fabs(lab.precision - expected) <= 1e-6f * expected)) {
                        report(number, "precision does not match 2**exponent/254: " + show(lab.text));
                    }
                }
                p.data_records.push_back(std::move(r));
                ++number;
            }
        }
        pf.periods.push_back(std::move(p));
        // Moves past the whole period even when the file ended inside it, which ends the loop.
        start += nrpt;
    }
    return pf;
}

}  // namespace pkdtest
