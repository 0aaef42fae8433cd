// The command line of the programs that take options (the global programs,
// dastrin, brivant and colmera, kaltrim, morvast): one scanner, a table per
// program.
//
// An option is "-" and its letter in either case, its value the rest of the
// same argument, read as the option's field says. The arguments are scanned
// from the last to the first, so a value option given twice keeps its first
// occurrence on the command line; an option whose target is a function (an
// input file that adds a slot) is handed each value in scan order. Every value is checked before anything
// is written: a value that is missing, wider than its field, not a number,
// not one of the option's choices or outside its range ends the run with
// one line saying so (plain stop, status 1); so does an option given as two
// words ("-i file"), and, in a program that takes its input file with -i,
// an input file named without it ("Input file not given with -i: FILE (give
// it as -iFILE)") when no input option is given (a plain stop, or the
// numbered stop by which the program ends a run without input: InputRule).
// Otherwise an option letter the program does not know, and an argument
// that is no option, is named in a warning line and ignored.
//
//   const common::OptionTable<Options> table{
//       {'i', common::Field::text, &Options::input},
//       {'n', common::Field::integer, &Options::points, {.width = 3, .low = 11, .high = 999}},
//   };
//   Options options = table.scan(arguments);
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace common {

// How an option's value reads.
enum class Field {
    text,     // the rest of the argument, whole (a file name, a model name)
    integer,  // Iw: an integer anywhere in its w columns
    real,     // Fw.0: a number anywhere in its w columns
    reals,    // `width` numbers separated by commas or blanks
    choice,   // one of the option's choices, in either case
};

// The limits of a value.
struct Limits {
    int width = 0;  // integer and real: the field's columns (0: any); reals: how many numbers
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    bool low_open = false;  // the value must lie above low, not at it
};

// One choice of a choice option: its text and the value it gives.
struct Choice {
    std::string_view text;
    int value;
};

// A value read, for the options that do more than store it.
struct Value {
    std::string text;            // the value as given
    double number = 0.0;         // integer, real and choice
    float real = 0.0f;           // real: the nearest single-precision real to the text
    std::vector<double> numbers; // reals
    std::vector<float> reals;    // reals: the nearest single-precision real to each text
};

namespace detail {
[[noreturn]] void refuse(const std::string& line, std::optional<int> stop = std::nullopt);
void warn(const std::string& line);
Value read_value(Field field, const Limits& limits, std::span<const Choice> choices,
                 const std::string& argument);
}  // namespace detail

template <class Options>
struct Option {
    using Target = std::variant<std::string Options::*, int Options::*, float Options::*, std::array<float, 4> Options::*,
                                std::function<void(Options&, const Value&)>>;

    char letter;
    Field field;
    Target target;
    Limits limits{};
    std::vector<Choice> choices{};
};

// The options that name input files, and how a run is refused whose input
// file was named without one of them: the refusal is a plain stop (status
// 1) unless the program ends a run without input by a numbered stop.
struct InputRule {
    std::string_view letters = "i";
    std::optional<int> stop;
};

template <class Options>
class OptionTable {
public:
    OptionTable(std::initializer_list<Option<Options>> options, InputRule input = {})
        : options_(options), input_(input) {}

    // Reads the arguments (without the program name) onto options, whose
    // members hold the defaults.
    Options scan(const std::vector<std::string>& arguments, Options options = {}) const {
        std::vector<std::string> warnings;  // in scan order
        std::optional<std::string> stray;   // the first argument on the command line that is no option
        bool input_given = false;
        for (std::size_t n = arguments.size(); n-- > 0;) {
            const std::string& argument = arguments[n];
            const Option<Options>* option = argument.size() >= 2 && argument[0] == '-' ? find(argument[1]) : nullptr;
            if (!option) {
                if (n > 0 && is_bare(arguments[n - 1]) && find(arguments[n - 1][1])) {
                    continue;  // the value of "-x value": refused below
                }
                const bool unknown_option = argument.size() >= 2 && argument[0] == '-';
                if (!unknown_option) stray = argument;
                warnings.push_back(unknown_option ? "*WARNING* option not known to this program, ignored: " + argument
                                                  : "*WARNING* argument ignored, not an option: " + argument);
                continue;
            }
            input_given = input_given || input_.letters.find(option->letter) != std::string_view::npos;
            if (is_bare(argument) && n + 1 < arguments.size() && !arguments[n + 1].empty() &&
                arguments[n + 1][0] != '-') {
                detail::refuse("Option value must follow the letter in the same argument: " + argument +
                               arguments[n + 1] + ", not " + argument + " " + arguments[n + 1]);
            }
            // Every occurrence is read and checked; a later one in the scan
            // (earlier on the command line) overwrites the value.
            store(*option, detail::read_value(option->field, option->limits, option->choices, argument), options);
        }
        if (stray && !input_given && find(kInputLetter)) {
            // An input file named without its option: the run would go on
            // without it (or with a default file) and say nothing of why.
            detail::refuse("Input file not given with -" + std::string(1, kInputLetter) + ": " + *stray +
                               " (give it as -" + std::string(1, kInputLetter) + *stray + ")",
                           input_.stop);
        }
        // Named in command-line order once every value has been read.
        for (auto it = warnings.rbegin(); it != warnings.rend(); ++it) detail::warn(*it);
        return options;
    }

    // The option of the input file, in every program that has one.
    static constexpr char kInputLetter = 'i';

private:
    static bool is_bare(const std::string& argument) { return argument.size() == 2 && argument[0] == '-'; }

    const Option<Options>* find(char letter) const {
        const char lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
        for (const Option<Options>& option : options_) {
            if (option.letter == lower) return &option;
        }
        return nullptr;
    }

    static void store(const Option<Options>& option, const Value& value, Options& options) {
        std::visit(
            [&](const auto& target) {
                using T = std::decay_t<decltype(target)>;
                if constexpr (std::is_same_v<T, std::string Options::*>) {
                    options.*target = value.text;
                } else if constexpr (std::is_same_v<T, int Options::*>) {
                    options.*target = static_cast<int>(value.number);
                } else if constexpr (std::is_same_v<T, float Options::*>) {
                    options.*target = value.real;
                } else if constexpr (std::is_same_v<T, std::array<float, 4> Options::*>) {
                    for (std::size_t k = 0; k < 4 && k < value.reals.size(); ++k) {
                        (options.*target)[k] = value.reals[k];
                    }
                } else {
                    target(options, value);
                }
            },
            option.target);
    }

    std::vector<Option<Options>> options_;
    InputRule input_;
};

}  // namespace common
