// The keys of settings.vdat as a webmaster sets them in the config file's
// [settings] section: the check of one such key, the defaults a new index
// gets, and the reference of every key the search reads (printed by
// `sitequery-index --list-settings` and kept in the README).
#pragma once

#include <string>
#include <vector>

namespace indexer {

// Whether a [settings] line may set key to value: a key the search reads
// (an interface text STR_... among them) that does not describe the index
// files, with a value of its kind (a whole number in range, or a text without
// double quotes or line ends that fits). False with *error (one line) naming
// the key otherwise.
bool check_run_setting(const std::string &key, const std::string &value, std::string *error);

// Whether key describes the index files (NumPages, UseStemming, ...): the
// indexer writes it and a run cannot set it.
bool is_index_setting(const std::string &key);

// The value every new index's settings.vdat gives key as written there (a
// text quoted), or null when the indexer writes no such line.
const char *written_default(const std::string &key);

// The reference of every settings.vdat key the search reads, as Markdown:
// a table of the keys (name, type, default of a new index, meaning) and one
// of the interface texts (name, English default). Built from the search's
// own key table, so that it names exactly the keys the search reads.
std::string settings_reference();

// The keys of the search's table that the reference has no meaning for, and
// meanings of keys the table lacks: empty when the two agree.
std::vector<std::string> settings_reference_gaps();

}  // namespace indexer
