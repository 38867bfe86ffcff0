#pragma once
// A tool's command line, read against the tool's own usage as command lines usually are read.
//
// The usage is the declaration. Each form of it ("usage: review-demo play MOVIE [--seconds N]",
// with the lines indented under it that continue it) names its command (the first word after
// the tool's name), its operands and its options; a placeholder right after an option is that
// option's value ("--png-after SECONDS FILE" takes two, "[--hover]" none), "[...]" marks what
// may be left out and "..." what may come again.
//
// The command line is then read word by word: the words an option takes are its values whatever
// they look like ("--text --help" is a text); "--name=value" is "--name value"; "--" ends the
// options, so every word after it is an operand ("-- --take.mp4"); "-h" and "--help" where an
// option may stand ask for the usage. Anything else starting with "--" must be named by the
// command's forms. Single-dash words are options only for a tool whose usage names some
// ("-R x,y,w,h"); elsewhere they are operands (a negative number, a file named "-").
//
// The tool is then handed the same line in one order: the program, the operands as given, then
// each option followed by its values, with no "=" and no "--". A tool reads its operands by
// position and its options after them, and never meets an option where it expects a file.

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::tools {

// One form of a command in the usage: its first line without "usage: " and the lines that continue it.
struct UsageForm {
    std::string command;  // the word after the tool's name
    std::string text;
};

namespace detail {

inline std::string_view trimmedLeft(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

} // namespace detail

// The forms of `usage`. A line continues the form above it when it is indented past the column
// where that form's tool name stands; anything less indented (a list of file formats, notes) is prose.
inline std::vector<UsageForm> usageForms(const std::string& usage, std::string_view tool) {
    std::vector<UsageForm> forms;
    std::size_t toolColumn = 0;
    bool continuing = false;
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view rest = detail::trimmedLeft(line);
        if (rest.starts_with("usage: ")) rest = detail::trimmedLeft(rest.substr(7));
        const std::size_t column = line.size() - rest.size();
        if (rest.starts_with(tool) && (rest.size() == tool.size() || rest[tool.size()] == ' ')) {
            const std::string_view words = detail::trimmedLeft(rest.substr(tool.size()));
            forms.push_back({std::string(words.substr(0, words.find(' '))), std::string(rest) + "\n"});
            toolColumn = column;
            continuing = true;
        } else if (continuing && !rest.empty() && column > toolColumn) {
            forms.back().text += line + "\n";
        } else {
            continuing = false;
        }
    }
    return forms;
}

// Whether a form's first word is a command ("gallery", "transcript"), not a placeholder
// ("OUTPUT.mp4", "MOVIE") or an option.
inline bool namesACommand(const UsageForm& form) {
    const std::string& word = form.command;
    return !word.empty() && word.front() >= 'a' && word.front() <= 'z' && word.find('.') == std::string::npos;
}

// The forms of the command a command line starts with ("brimlark-dev record …"); every form when
// its first word names no command (or is an option). `matched`: whether they are that command's.
inline std::vector<UsageForm> commandForms(const std::string& usage, std::string_view tool,
                                           const std::vector<std::string>& words, bool* matched = nullptr) {
    std::vector<UsageForm> all = usageForms(usage, tool), chosen;
    if (!words.empty() && !words.front().starts_with("-"))
        for (const UsageForm& form : all)
            if (form.command == words.front()) chosen.push_back(form);
    if (matched) *matched = !chosen.empty();
    return chosen.empty() ? all : chosen;
}

// The lines of `usage` for the command the line starts with, as a usage of their own; the whole
// usage when the first word names no command in it.
inline std::string commandUsage(const std::string& usage, std::string_view tool, const std::vector<std::string>& words) {
    bool matched = false;
    const std::vector<UsageForm> forms = commandForms(usage, tool, words, &matched);
    if (!matched) return usage;
    std::string text;
    for (const UsageForm& form : forms) text += (text.empty() ? "usage: " : "       ") + form.text;
    return text;
}

// What the forms of one command say it takes.
struct CommandGrammar {
    std::map<std::string, std::size_t> options;  // every option named, with how many values it takes
    std::size_t fewestOperands = 0;               // the command word included
    std::optional<std::size_t> mostOperands = 0;  // none: no limit
    std::vector<std::string> operandNames;        // the placeholders of the form with the most
    bool shortOptions = false;                    // some option is a single dash and a letter
};

namespace detail {

struct FormShape {
    std::map<std::string, std::size_t> options;
    std::vector<std::string> operands;
    std::size_t required = 0;
    bool repeats = false;
};

// One form, word by word, keeping count of the brackets the words open and close.
inline FormShape formShape(const UsageForm& form) {
    FormShape shape;
    std::istringstream words(form.text);
    std::string word;
    words >> word;  // the tool's name
    int depth = 0;
    std::optional<std::string> open;  // the option the next placeholder is a value of
    std::size_t openValues = 0;       // the placeholders it has had so far
    while (words >> word) {
        std::string_view core = word;
        int opens = 0, closes = 0;
        while (core.starts_with('[')) {
            core.remove_prefix(1);
            ++opens;
        }
        bool repeated = false;
        for (bool trimmed = true; trimmed;) {
            trimmed = false;
            if (core.ends_with("...") || core.ends_with("\u2026")) {
                core.remove_suffix(core.ends_with("...") ? 3 : std::string_view("\u2026").size());
                repeated = trimmed = true;
            }
            if (core.ends_with(']')) {
                core.remove_suffix(1);
                ++closes;
                trimmed = true;
            }
        }
        // A bracket inside a placeholder ("START-END[,START-END...]") closes itself.
        for (char c : core) closes -= c == '[' ? 1 : 0;
        depth += opens;
        if (core.empty() || core == "|") {
            open.reset();
        } else if (core.starts_with('-') && core.size() > 1) {
            // "--newest|--capture": each a switch, the last one taking what follows.
            std::string_view rest = core;
            while (!rest.empty()) {
                const std::string_view name = rest.substr(0, rest.find('|'));
                if (name.starts_with('-')) {
                    shape.options.try_emplace(std::string(name), 0);
                    open = std::string(name);
                    openValues = 0;
                }
                rest.remove_prefix(std::min(rest.size(), name.size() + 1));
            }
        } else if (open) {
            std::size_t& values = shape.options[*open];
            values = std::max(values, ++openValues);
        } else {
            shape.operands.emplace_back(core);
            if (depth == 0) ++shape.required;
            shape.repeats = shape.repeats || repeated;
        }
        if (closes > 0) open.reset();
        depth = std::max(0, depth - closes);
    }
    return shape;
}

} // namespace detail

inline CommandGrammar commandGrammar(const std::vector<UsageForm>& forms) {
    CommandGrammar grammar;
    bool first = true;
    for (const UsageForm& form : forms) {
        const detail::FormShape shape = detail::formShape(form);
        for (const auto& [name, values] : shape.options) {
            auto& taken = grammar.options[name];
            taken = std::max(taken, values);
            grammar.shortOptions = grammar.shortOptions || !name.starts_with("--");
        }
        grammar.fewestOperands = first ? shape.required : std::min(grammar.fewestOperands, shape.required);
        if (shape.repeats || !grammar.mostOperands) {
            grammar.mostOperands.reset();
        } else {
            grammar.mostOperands = std::max(*grammar.mostOperands, shape.operands.size());
        }
        if (first || shape.operands.size() > grammar.operandNames.size()) grammar.operandNames = shape.operands;
        first = false;
    }
    return grammar;
}

// A command line as the usage reads it.
struct CommandLineReading {
    bool asksForHelp = false;
    // What makes the line one the tool cannot run, in a few words ("unknown option --bogus");
    // the first such, none when the line reads.
    std::optional<std::string> problem;
    std::vector<std::string> operands;  // the command word included, in their order
    struct Option {
        std::string name;
        std::vector<std::string> values;
    };
    std::vector<Option> options;  // in their order

    // The line in the order the tool reads it, after the program's own name.
    std::vector<std::string> orderedWords() const {
        std::vector<std::string> words = operands;
        for (const Option& option : options) {
            words.push_back(option.name);
            words.insert(words.end(), option.values.begin(), option.values.end());
        }
        return words;
    }
};

inline CommandLineReading readCommandLine(const std::string& usage, std::string_view tool,
                                          const std::vector<std::string>& words) {
    bool matched = false;
    const std::vector<UsageForm> forms = commandForms(usage, tool, words, &matched);
    const CommandGrammar grammar = commandGrammar(forms);
    // Operands are counted only against forms known to be the command's: those of the command
    // given, or those of a tool without commands. A command the tool does not have is its to refuse.
    const bool countsOperands =
        !forms.empty() && (matched || std::none_of(forms.begin(), forms.end(), namesACommand));
    CommandLineReading reading;
    const auto refuse = [&](std::string problem) {
        if (!reading.problem) reading.problem = std::move(problem);
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool looksLikeOption = word.size() > 1 && word.front() == '-';
        if (optionsEnded || !looksLikeOption) {
            reading.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "-h" || word == "--help") {
            reading.asksForHelp = true;
            continue;
        }
        const bool longOption = word.starts_with("--");
        if (!longOption && !grammar.shortOptions) {
            reading.operands.push_back(word);
            continue;
        }
        const std::size_t equals = longOption ? word.find('=') : std::string::npos;
        CommandLineReading::Option option{word.substr(0, equals), {}};
        const auto named = grammar.options.find(option.name);
        if (named == grammar.options.end()) {
            refuse("unknown option " + option.name);
            continue;
        }
        if (equals != std::string::npos) {
            if (named->second == 0) {
                refuse("option " + option.name + " takes no value");
                continue;
            }
            option.values.push_back(word.substr(equals + 1));
        }
        while (option.values.size() < named->second && i + 1 < words.size()) option.values.push_back(words[++i]);
        if (option.values.size() < named->second) {
            refuse("option " + option.name + (named->second == 1 ? " needs a value" : " needs " +
                                              std::to_string(named->second) + " values"));
            continue;
        }
        reading.options.push_back(std::move(option));
    }
    const std::size_t given = reading.operands.size();
    if (!countsOperands) return reading;
    if (given < grammar.fewestOperands) {
        const std::size_t missing = std::min(given, grammar.operandNames.size() - 1);
        refuse("missing " + grammar.operandNames[missing]);
    } else if (grammar.mostOperands && given > *grammar.mostOperands) {
        refuse("unexpected argument " + reading.operands[*grammar.mostOperands]);
    }
    return reading;
}

} // namespace brimlark::tools
