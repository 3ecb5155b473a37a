// Test support: a small documentation site with nothing of the example site
// in it, and a check that a page holds no word of the example's texts. The
// built-in template's tests index it with only an address and a name.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace indexer_test {

const char kDocsName[] = "Docs Shelf";

// The pages of the documentation site: path and whole HTML. Three titles
// share "firewall" and two "backup" (its frequent title words); twelve
// "Command reference" pages hold "command" in their text too, more than half
// of the site (a common word); the memory page is short and has no meta
// description.
inline std::vector<std::pair<std::string, std::string>> docs_site_pages() {
    auto page = [](const std::string &title, const std::string &body) {
        return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><main>" + body +
               "</main></body></html>\n";
    };
    std::vector<std::pair<std::string, std::string>> pages = {
        {"firewall-basics.html",
         page("Firewall basics", "<p>Packets pass the firewall rules in order.</p>")},
        {"firewall-logging.html",
         page("Firewall logging", "<p>Dropped packets go to the kernel log.</p>")},
        {"firewall-zones.html",
         page("Firewall zones", "<p>A zone groups interfaces that share rules.</p>")},
        {"backup-tools.html", page("Backup tools", "<p>Copy the home folders every night.</p>")},
        {"backup-schedules.html",
         page("Backup schedules", "<p>Keep seven daily and four weekly copies.</p>")},
        {"memory.html", page("Memory tuning", "<p>Swappiness and disks.</p>")},
    };
    for (int i = 1; i <= 12; i++)
        pages.push_back({"commands/" + std::to_string(i) + ".html",
                         page("Command reference " + std::to_string(i),
                              "<p>Every command takes options; see the printer chapter " +
                                  std::to_string(i) + ".</p>")});
    return pages;
}

// The first word of the example site's texts that text holds as a whole
// word, in any case ("" when none).
inline std::string example_word_in(const std::string &text) {
    static const std::regex words(
        "\\b(bees?|beekeep\\w*|honey\\w*|varroa|notes?|hives?|swarm\\w*|wax|queen|apiar\\w*)\\b",
        std::regex::icase);
    std::smatch found;
    return std::regex_search(text, found, words) ? found.str(0) : "";
}

}  // namespace indexer_test
