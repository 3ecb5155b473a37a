// The command line of sitequery-index (see run_config.h): its options, read
// with getopt_long, and the help that lists them with the config keys.
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "indexer/run_config.h"

namespace indexer {

namespace {

// Codes of the options without a one-letter form (getopt_long's val).
enum OptionCode {
    kBaseUrl = 256,
    kName,
    kLanguage,
    kConfig,
    kTemplate,
    kCharset,
    kJobs,
    kPublish,
    kKeep,
    kLogDir,
    kFollowOutsideLinks,
    kListSettings,
    kHelp = 'h',
    kQuiet = 'q',
    kVerbose = 'v',
    kVersion = 'V',
};

// One option: its long name, value, code, the config key it stands for
// (null when none), and the help's meaning and default.
struct OptionSpec {
    const char *name;
    const char *value;  // the value's name in the help, null for a flag
    int code;
    const char *key;
    const char *meaning;
    const char *default_text;  // null when the help names none
};

const OptionSpec kOptions[] = {
    {"base-url", "URL", kBaseUrl, "base_url",
     "address of the site's files, an absolute http:// or https:// URL; a page's link is this "
     "followed by its path below its SOURCE",
     "none, required"},
    {"name", "TEXT", kName, "name", "the site's name: titles of the page and the feed",
     "the base URL"},
    {"language", "NAME|none", kLanguage, "language",
     "stemmer of the site's language (danish ... turkish), or none", "english"},
    {"config", "FILE", kConfig, nullptr, "read the config file FILE; options given here win",
     nullptr},
    {"template", "DIR", kTemplate, "template",
     "take the template files of DIR (a folder of its own holding search_template.html)",
     "the built-in template"},
    {"charset", "NAME", kCharset, "charset", "charset of pages that name none and are not UTF-8",
     "windows-1252"},
    {"jobs", "N", kJobs, "jobs", "threads reading pages, 1 to 256; 0: one per core", "0"},
    {"publish", "LINK", kPublish, nullptr,
     "write a new folder LINK.<time> beside the symlink LINK and switch LINK to it (then give "
     "no INDEX_DIR)",
     nullptr},
    {"keep", "N", kKeep, "keep", "published folders kept, the one LINK names counted", "3"},
    {"log-dir", "DIR", kLogDir, "log_dir",
     "folder of the search log (setting Logging = 1), an absolute path that exists and the web "
     "server's account may write; every index written links its logs/ to it",
     "none"},
    {"follow-outside-links", nullptr, kFollowOutsideLinks, "follow_outside_links",
     "follow symlinks whose targets lie outside every SOURCE", "no"},
    {"quiet", nullptr, kQuiet, nullptr, "print nothing but errors", nullptr},
    {"verbose", nullptr, kVerbose, nullptr,
     "print the summary also when standard error is no terminal (cron)", nullptr},
    {"list-settings", nullptr, kListSettings, nullptr,
     "print every settings.vdat key the search reads ([settings] section) and exit", nullptr},
    {"help", nullptr, kHelp, nullptr, "print this help and exit", nullptr},
    {"version", nullptr, kVersion, nullptr, "print the version and exit", nullptr},
};
constexpr int kOptionCount = sizeof kOptions / sizeof *kOptions;
const char kShortOptions[] = "+:hqvV";

// Keys of the config file's main section that no option sets.
const struct {
    const char *key, *value, *meaning, *default_text;
} kFileOnlyKeys[] = {
    {"map_accents", "yes|no", "queries and words with accents mapped to plain letters", "yes"},
    {"include", "PATTERN...", "the files read", "*.html *.htm *.xhtml *.shtml *.txt *.pdf"},
    {"exclude", "PATTERN...", "files and folders left out (a pattern with / matches the path)",
     "none"},
    {"max_file_size", "MB", "a larger file is read up to this size, 1 to 4095", "32"},
    {"categories", "none|folders|rules",
     "a page's category: none, its top folder, or the [categories] rules", "none"},
};

constexpr size_t kHelpColumn = 28;  // where an option's meaning starts in the help
constexpr size_t kHelpWidth = 79;   // the help's lines end before this column

// One option or key of the help: its name and value, then the meaning and
// default from the column on, wrapped at blanks within kHelpWidth.
void add_help_entry(std::string &help, const std::string &head, std::string meaning,
                    const char *default_text) {
    if (default_text != nullptr) meaning += std::string(" (default: ") + default_text + ")";
    std::string line = "  " + head;
    if (line.size() + 1 >= kHelpColumn) {
        help += line + "\n";
        line.clear();
    }
    std::istringstream words(meaning);
    std::string word;
    bool first = true;
    while (words >> word) {
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            help += line + "\n";
            line.clear();
            first = true;
        }
        if (first)
            line += std::string(kHelpColumn - line.size(), ' ');
        else
            line += ' ';
        line += word;
        first = false;
    }
    help += line + "\n";
}

// The whole help of --help.
std::string help_text() {
    std::string help =
        "usage: sitequery-index [OPTION]... SOURCE... INDEX_DIR\n"
        "       sitequery-index [OPTION]... --publish LINK SOURCE...\n"
        "Reads the folders and files SOURCE... of a site (HTML, text, PDF) and writes a\n"
        "whole search index for the CGI program sitequery: into INDEX_DIR, or into a\n"
        "new folder beside the symlink LINK, which is then switched to it.\n\nOptions:\n";
    for (const OptionSpec &option : kOptions) {
        std::string head = std::string("--") + option.name;
        if (option.code < 256) head = std::string("-") + (char)option.code + ", " + head;
        if (option.value != nullptr) head += std::string(" ") + option.value;
        std::string meaning = option.meaning;
        if (option.key != nullptr) meaning += std::string("; config key ") + option.key;
        add_help_entry(help, head, meaning, option.default_text);
    }
    help +=
        "\nThe config file (--config): lines \"key = value\", \"#\" comments. Its main section\n"
        "takes the keys of the options above and these:\n";
    for (const auto &key : kFileOnlyKeys)
        add_help_entry(help, std::string(key.key) + " = " + key.value, key.meaning,
                       key.default_text);
    help +=
        "Sections: [categories] PATTERN = CATEGORY; [boost] PATTERN = 0..255 (10: as\n"
        "is); [meta NAME] type, caption, label, options, match; [recommended] WORDS =\n"
        "URL; [settings] KEY = VALUE, the keys of settings.vdat (--list-settings).\n"
        "\nExit status: 0 the index was written; 1 a SOURCE cannot be read, nothing to\n"
        "index, or the index could not be written (the previous index stays as it was);\n"
        "2 a wrong command line or config file.\n"
        "\nExample (a nightly cron line; the web server names /var/lib/sitequery/current):\n"
        "  sitequery-index --config /etc/sitequery.conf \\\n"
        "                  --publish /var/lib/sitequery/current --keep 3 /var/www/html\n";
    return help;
}

// The option of getopt_long's code.
const OptionSpec *option_of(int code) {
    for (const OptionSpec &option : kOptions)
        if (option.code == code) return &option;
    return nullptr;
}

bool read_file(const std::string &path, std::string *text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return !in.bad();
}

// The option getopt_long stopped at as the user wrote it, for a message.
std::string written_option(char **argv, int index, int code) {
    if (code != 0 && code < 256 && code != '?' && code != ':') return std::string("-") + (char)code;
    std::string word = argv[index] != nullptr ? argv[index] : "";
    return word.substr(0, word.find('='));
}

// A value getopt_long took from the next word although that word is itself
// an option ("--name --quiet"): refused, so that a forgotten value does not
// swallow the option after it. "--name=--quiet" gives such a text.
bool swallowed_option(const char *value, char **argv) {
    return optind >= 2 && value == argv[optind - 1] && value[0] == '-' && value[1] != '\0';
}

// Reads the options into *options (code, value) in order and the other
// arguments into *arguments. False with *error for an unknown option, a
// missing value or a value that is an option.
bool split_command_line(int argc, char **argv, std::vector<std::pair<int, std::string>> *options,
                        std::vector<std::string> *arguments, std::string *error) {
    struct option long_options[kOptionCount + 1];
    for (int i = 0; i < kOptionCount; i++)
        long_options[i] = {kOptions[i].name,
                           kOptions[i].value != nullptr ? required_argument : no_argument, nullptr,
                           kOptions[i].code};
    long_options[kOptionCount] = {nullptr, 0, nullptr, 0};
    opterr = 0;
    optind = 0;  // getopt's full reset: each call reads its command line anew
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        // "+": stop at the first argument; the loop below takes it and goes on.
        const int code = getopt_long(argc, argv, kShortOptions, long_options, nullptr);
        if (code == -1) {
            if (optind >= argc) break;
            if (strcmp(argv[optind - 1], "--") == 0) {
                while (optind < argc) arguments->push_back(argv[optind++]);
                break;
            }
            arguments->push_back(argv[optind++]);
            continue;
        }
        if (code == '?')
            return *error = "unknown option " + written_option(argv, before, optopt), false;
        if (code == ':')
            return *error = written_option(argv, before, optopt) + " needs a value", false;
        const OptionSpec *option = option_of(code);
        if (option->value != nullptr && swallowed_option(optarg, argv))
            return *error = std::string("--") + option->name + " needs a value, not the option " +
                            optarg + " (--" + option->name + "=" + optarg + " gives that text)",
                   false;
        options->emplace_back(code, option->value != nullptr ? optarg : "");
    }
    return true;
}

}  // namespace

std::string usage_help() {
    return help_text();
}

bool read_run_config(int argc, char **argv, RunConfig *config, std::string *error,
                     CommandAction *action) {
    std::vector<std::pair<int, std::string>> options;
    std::vector<std::string> arguments;
    *action = CommandAction::kIndex;
    if (!split_command_line(argc, argv, &options, &arguments, error)) return false;
    for (const auto &option : options) {
        if (option.first == kHelp) return *action = CommandAction::kHelp, true;
        if (option.first == kVersion) return *action = CommandAction::kVersion, true;
        if (option.first == kListSettings) return *action = CommandAction::kListSettings, true;
    }
    for (const auto &option : options) {
        if (option.first != kConfig) continue;
        std::string text;
        if (!read_file(option.second, &text))
            return *error = "cannot read config file " + option.second, false;
        if (!parse_config_text(text, option.second, config, error)) return false;
    }
    bool publish = false;
    for (const auto &option : options) {
        const OptionSpec *spec = option_of(option.first);
        if (option.first == kPublish) {
            config->publish_link = option.second;
            publish = true;
        }
        if (option.first == kQuiet) config->quiet = true;
        if (option.first == kVerbose) config->verbose = true;
        if (option.first == kFollowOutsideLinks)
            config->follow_outside_links = true;
        else if (spec->key != nullptr && !set_option(spec->key, option.second, config, error))
            return false;
    }
    if (publish && !usable_publish_link(config->publish_link, error)) return false;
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
