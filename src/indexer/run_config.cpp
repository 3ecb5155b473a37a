// The command line and the config file of sitequery-index (see run_config.h).
#include "indexer/run_config.h"

#include <ctype.h>
#include <fnmatch.h>
#include <libstemmer.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "text/text.h"

namespace indexer {

const char kUsage[] =
    "usage: sitequery-index --base-url URL [--name TEXT] [--language NAME|none]\n"
    "                       [--config FILE] [--template DIR] [--charset NAME] [--jobs N]\n"
    "                       [--follow-outside-links] [--quiet] [--verbose]\n"
    "                       SOURCE... INDEX_DIR\n"
    "       sitequery-index ... --publish LINK [--keep N] SOURCE...\n";

namespace {

// max_file_size is given in megabytes and multiplied by this; the cap of 4095 keeps the product
// below 2^32 (4095 * 1048576 = 4293918720), so a page's size fits the 32 bits.
constexpr uint64_t kMegabyte = 1ull << 20;
constexpr uint64_t kMaxFileMegabytes = 4095;  // a page's size is kept in 32 bits
// A type's position in this array is the number set_meta stores in field.type, and check_config
// relies on 2 and 3 (dropdown, multiple) being the types that need options, so the order must not
// change.
const char *const kMetaTypeNames[] = {"numeric", "text", "dropdown", "multiple", "money"};
constexpr int kMetaTypeCount = sizeof kMetaTypeNames / sizeof *kMetaTypeNames;
// How a meta field's value is compared with the one searched for, by match_op.
const char *const kMatchNames[] = {"equal", "less", "at_most", "greater", "at_least", "contains"};
// As with the types, a name's position here is the match_op value stored for it.
constexpr int kMatchCount = sizeof kMatchNames / sizeof *kMatchNames;

// Casting to unsigned char keeps bytes above 0x7F valid for isspace; text made only of white space
// gives "".
std::string trimmed(const std::string &text) {
    size_t start = 0, end = text.size();
    while (start < end && isspace((unsigned char)text[start])) start++;
    while (end > start && isspace((unsigned char)text[end - 1])) end--;
    return text.substr(start, end - start);
}

// With ' ' as separator the pieces are not trimmed, so runs of blanks only yield empty pieces,
// which are dropped, while a tab stays inside a word. Any other separator trims each piece: "red,
// ,green" with ',' gives {"red", "green"}.
std::vector<std::string> words_of(const std::string &text, char separator) {
    std::vector<std::string> words;
    std::string word;
    std::istringstream in(text);
    while (std::getline(in, word, separator)) {
        if (separator != ' ') word = trimmed(word);
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

bool parse_number(const std::string &text, long long low, long long high, long long *value) {
    // strtoll turns "" into 0 with end pointing at the terminator, which would pass the checks
    // below, so empty text is refused here. Trailing characters ("12x") and values outside
    // low..high are refused. *value is left untouched on failure.
    if (text.empty()) return false;
    char *end = nullptr;
    const long long number = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || number < low || number > high) return false;
    *value = number;
    return true;
}

bool parse_yes_no(const std::string &text, bool *value) {
    // Only these lower-case words count; "Yes" or "" returns false and leaves *value as it was.
    if (text == "yes" || text == "on" || text == "true" || text == "1") return *value = true, true;
    if (text == "no" || text == "off" || text == "false" || text == "0")
        return *value = false, true;
    return false;
}

// A language the search program can stem its queries in: one of libstemmer's
// algorithms that has a StemmingAlgo number, or "none".
bool known_language(const std::string &name) {
    if (name == "none") return true;
    // A name libstemmer lists but that has no StemmingAlgo number (a negative result) is refused,
    // not skipped over.
    for (const char **entry = sb_stemmer_list(); *entry != nullptr; entry++)
        if (name == *entry) return stemming_algorithm_number(name.c_str()) >= 0;
    return false;
}

// The same filter as known_language, so the error message lists exactly the names that would be
// accepted.
std::string languages() {
    std::string list = "none";
    for (const char **entry = sb_stemmer_list(); *entry != nullptr; entry++)
        if (stemming_algorithm_number(*entry) >= 0) list += std::string(", ") + *entry;
    return list;
}

// One setting shared by the command line and the config file's main section.
bool set_option(const std::string &key, const std::string &value, RunConfig *config,
                std::string *error) {
    long long number;
    if (key == "base_url") {
        config->build.base_url = value;
    } else if (key == "name") {
        config->build.site_name = value;
    } else if (key == "language") {
        if (!known_language(value))
            return *error = "unknown language \"" + value + "\" (known: " + languages() + ")",
                   false;
        config->build.language = value;
    } else if (key == "map_accents") {
        if (!parse_yes_no(value, &config->build.map_accents))
            return *error = "map_accents takes yes or no", false;
    } else if (key == "follow_outside_links") {
        if (!parse_yes_no(value, &config->follow_outside_links))
            return *error = "follow_outside_links takes yes or no", false;
    } else if (key == "charset") {
        if (!charset_known(value))
            return *error =
                       "unknown charset \"" + value + "\" (a name iconv knows, e.g. windows-1252)",
                   false;
        config->extract.fallback_charset = value;
    } else if (key == "include") {
        // include replaces the whole list each time it is set, while exclude below appends, so
        // exclude patterns from the config file and the command line add up.
        config->include = words_of(value, ' ');
    } else if (key == "exclude") {
        for (const std::string &pattern : words_of(value, ' ')) config->exclude.push_back(pattern);
    } else if (key == "categories") {
        if (value == "none")
            config->category_mode = CategoryMode::kNone;
        else if (value == "folders")
            config->category_mode = CategoryMode::kFolders;
        else if (value == "rules")
            config->category_mode = CategoryMode::kRules;
        else
            return *error = "categories takes none, folders or rules", false;
    } else if (key == "template") {
        config->template_dir = value;
    } else if (key == "jobs") {
        // The upper bound is kMaxJobs, and 0 means one job per core.
        if (!parse_number(value, 0, kMaxJobs, &number))
            return *error = "jobs takes a number from 0 (one per core) to 256", false;
        config->jobs = (int)number;
    } else if (key == "max_file_size") {
        if (!parse_number(value, 1, (long long)kMaxFileMegabytes, &number))
            return *error = "max_file_size takes megabytes from 1 to 4095", false;
        // For example, "8" becomes 8 * 1048576 = 8388608 bytes.
        config->max_file_bytes = (uint64_t)number * kMegabyte;
    } else if (key == "keep") {
        if (!parse_number(value, 1, kMaxKeep, &number))
            return *error = "keep takes a number of published folders from 1 to " +
                            std::to_string(kMaxKeep),
                   false;
        config->keep = (int)number;
    } else {
        return *error = "unknown key \"" + key + "\"", false;
    }
    return true;
}

bool set_meta(MetaFieldOption &field, const std::string &key, const std::string &value,
              std::string *error) {
    if (key == "type") {
        // type accepts the name or the number of its position: "dropdown" and "2" both store 2.
        for (int type = 0; type < kMetaTypeCount; type++)
            if (value == kMetaTypeNames[type] || value == std::to_string(type))
                return field.type = type, true;
        return *error = "type takes numeric, text, dropdown, multiple or money", false;
    }
    if (key == "caption") return field.caption = value, true;
    if (key == "label") return field.label = value, true;
    // The options are split on commas and trimmed, so "a, b" gives {"a", "b"}. A later options
    // line replaces the list.
    if (key == "options") return field.options = words_of(value, ','), true;
    if (key == "match") {
        for (int op = 0; op < kMatchCount; op++)
            if (value == kMatchNames[op]) return field.match_op = op, true;
        return *error = "match takes equal, less, at_most, greater, at_least or contains", false;
    }
    return *error = "unknown key \"" + key + "\" of a meta field", false;
}

// A [boost] line "pattern = N": N a whole number from 0 (none) to kMaxBoost.
bool add_boost_rule(const std::string &pattern, const std::string &value, RunConfig *config,
                    std::string *error) {
    long long boost;
    if (!parse_number(value, 0, kMaxBoost, &boost))
        return *error = "boost of " + pattern + " takes a number from 0 (none) to " +
                        std::to_string(kMaxBoost) + ", not \"" + value + "\"",
               false;
    // Rules are kept in file order, and boost_of lets the last matching rule win, so later lines
    // override earlier ones for the same page.
    config->boost_rules.emplace_back(pattern, (uint8_t)boost);
    return true;
}

// The section a line of the config file belongs to.
struct Section {
    // The kind stays in force for every following line until the next header; lines before the
    // first header belong to kMain, and no header leads back to it.
    enum Kind { kMain, kCategories, kBoost, kMeta, kRecommended, kSettings } kind = kMain;
    // An index rather than a reference, because push_back on meta_fields for a later [meta]
    // section can reallocate the vector.
    size_t meta = 0;  // index into build.meta_fields for kMeta
};

bool start_section(const std::string &head, RunConfig *config, Section *section,
                   std::string *error) {
    // The brackets are cut off and the name trimmed, so "[ boost ]" works. A [categories] section
    // also switches category_mode to rules.
    const std::string name = trimmed(head.substr(1, head.size() - 2));
    if (name == "categories") {
        section->kind = Section::kCategories;
        config->category_mode = CategoryMode::kRules;
    } else if (name == "boost") {
        section->kind = Section::kBoost;
    } else if (name == "recommended") {
        section->kind = Section::kRecommended;
    } else if (name == "settings") {
        section->kind = Section::kSettings;
    } else if (name.compare(0, 5, "meta ") == 0 && !trimmed(name.substr(5)).empty()) {
        section->kind = Section::kMeta;
        section->meta = config->build.meta_fields.size();
        MetaFieldOption field;
        field.name = trimmed(name.substr(5));
        field.caption = field.name;
        config->build.meta_fields.push_back(field);
        config->extract.meta_names.push_back(field.name);
    } else {
        return *error = "unknown section [" + name + "]", false;
    }
    return true;
}

bool config_line(const std::string &line, RunConfig *config, Section *section, std::string *error) {
    // parse_config_text passes only trimmed, non-empty lines, so front() and back() are valid
    // here.
    if (line.front() == '[' && line.back() == ']')
        return start_section(line, config, section, error);
    // The split is at the first '=', so "a = b=c" gives key "a" and value "b=c"; an empty value is
    // allowed.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return *error = "a line without \"=\"", false;
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (key.empty()) return *error = "a line without a key", false;
    switch (section->kind) {
        case Section::kMain:
            return set_option(key, value, config, error);
        case Section::kCategories:
            // Category, recommended and settings lines are stored as pairs in file order without
            // any check.
            config->category_rules.emplace_back(key, value);
            return true;
        case Section::kBoost:
            return add_boost_rule(key, value, config, error);
        case Section::kMeta:
            return set_meta(config->build.meta_fields[section->meta], key, value, error);
        case Section::kRecommended:
            config->build.recommended.emplace_back(key, value);
            return true;
        case Section::kSettings:
            config->build.settings.emplace_back(key, value);
            return true;
    }
    return true;
}

// The options of the command line: name, whether it takes a value, config key.
struct CommandOption {
    const char *name;
    bool takes_value;
    const char *key;
};
const CommandOption kOptions[] = {
    {"--base-url", true, "base_url"}, {"--name", true, "name"},
    {"--language", true, "language"}, {"--jobs", true, "jobs"},
    {"--template", true, "template"}, {"--charset", true, "charset"},
    {"--config", true, nullptr},      {"--publish", true, nullptr},
    {"--keep", true, "keep"},         {"--quiet", false, nullptr},
    {"--verbose", false, nullptr},    {"--follow-outside-links", false, nullptr},
    {"--help", false, nullptr}};

bool read_file(const std::string &path, std::string *text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    // The whole file is read as bytes; false only when it cannot be opened or the read fails
    // badly.
    return !in.bad();
}

// Splits the command line into options (name, value) and the other arguments.
bool split_command_line(int argc, char **argv,
                        std::vector<std::pair<std::string, std::string>> *options,
                        std::vector<std::string> *arguments, std::string *error) {
    bool only_arguments = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Arguments not starting with "--", such as "-" or "-q", are kept as plain arguments, as
        // is everything after "--".
        if (only_arguments || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            arguments->push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_arguments = true;
            continue;
        }
        const size_t equals = arg.find('=');
        // The name is compared up to '=', so a flag such as "--quiet=x" is accepted, with its
        // value stored but not used.
        const std::string name = arg.substr(0, equals);
        const CommandOption *option = nullptr;
        for (const CommandOption &known : kOptions)
            if (name == known.name) option = &known;
        if (option == nullptr) return *error = "unknown option " + name, false;
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (option->takes_value && i + 1 < argc)
            value = argv[++i];
        else if (option->takes_value)
            return *error = name + " needs a value", false;
        options->emplace_back(name, value);
    }
    return true;
}

// Run after all sources of settings are merged, so a requirement met by either the file or the
// command line passes.
bool check_config(RunConfig *config, std::string *error) {
    if (config->build.base_url.empty()) return *error = "no base URL (--base-url URL)", false;
    if (config->category_mode == CategoryMode::kRules && config->category_rules.empty())
        return *error = "categories = rules but no [categories] section", false;
    for (const MetaFieldOption &field : config->build.meta_fields)
        if ((field.type == 2 || field.type == 3) && field.options.empty())
            return *error = "meta field " + field.name + " lists no options", false;
    if (config->sources.empty()) return *error = "no source folder or file", false;
    return true;
}

}  // namespace

bool pattern_matches(const std::string &pattern, const std::string &path) {
    // With a slash the pattern must match the whole path, and fnmatch without FNM_PATHNAME lets
    // '*' cross slashes. Without one only the last component is tested: "*.pdf" matches
    // "docs/a.pdf".
    if (pattern.find('/') != std::string::npos)
        return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

uint8_t boost_of(const RunConfig &config, const std::string &path) {
    // 0 when no rule matches; otherwise the value of the last matching rule.
    uint8_t boost = 0;
    for (const auto &rule : config.boost_rules)
        if (pattern_matches(rule.first, path)) boost = rule.second;
    return boost;
}

bool parse_config_text(const std::string &text, const std::string &path, RunConfig *config,
                       std::string *error) {
    std::istringstream in(text);
    std::string line;
    Section section;
    // Every line is counted, blank and comment lines too, so the number in an error is the line of
    // the file. Only a line beginning with '#' or ';' is a comment; a '#' later on stays part of
    // the value.
    for (int number = 1; std::getline(in, line); number++) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (!config_line(line, config, &section, error)) {
            *error = path + ":" + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    return true;
}

bool read_run_config(int argc, char **argv, RunConfig *config, std::string *error, bool *help) {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> arguments;
    *help = false;
    if (!split_command_line(argc, argv, &options, &arguments, error)) return false;
    // Config files are read in the order given, all before any other option, so command-line
    // options override file settings whatever their position. --help is seen only when it comes
    // before a failing --config.
    for (const auto &option : options) {
        if (option.first == "--help") return *help = true, true;
        if (option.first != "--config") continue;
        std::string text;
        if (!read_file(option.second, &text))
            return *error = "cannot read config file " + option.second, false;
        if (!parse_config_text(text, option.second, config, error)) return false;
    }
    bool publish = false;
    // A repeated --publish keeps the last link; --keep is checked by set_option through its key.
    for (const auto &option : options) {
        if (option.first == "--publish") {
            config->publish_link = option.second;
            publish = true;
        }
        if (option.first == "--quiet") config->quiet = true;
        if (option.first == "--verbose") config->verbose = true;
        if (option.first == "--follow-outside-links") config->follow_outside_links = true;
        for (const CommandOption &known : kOptions)
            if (option.first == known.name && known.key != nullptr &&
                !set_option(known.key, option.second, config, error))
                return false;
    }
    if (publish && !usable_publish_link(config->publish_link, error)) return false;
    // Without --publish the last argument is INDEX_DIR; with it every argument is a source.
    if (!publish && !arguments.empty()) {
        config->index_dir = arguments.back();
        arguments.pop_back();
    }
    config->sources = arguments;
    if (!publish && config->index_dir.empty())
        return *error = "no index folder (or --publish LINK)", false;
    return check_config(config, error);
}

}  // namespace indexer
