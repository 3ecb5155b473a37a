// sitequery-index: reads the folders and files of a site and writes an index
// directory for sitequery (see README, "Indexing a site").
#include <libxml/parser.h>
#include <stdio.h>

#include <string>

#include "indexer/index_run.h"
#include "indexer/run_config.h"
#include "indexer/settings_reference.h"
#include "indexer/template_files.h"

// Exit status is 2 for a bad command line, 1 when the template folder cannot be read or the run
// fails, and 0 otherwise.
int main(int argc, char **argv) {
    indexer::RunConfig config;
    std::string error;
    indexer::CommandAction action = indexer::CommandAction::kIndex;
    if (!indexer::read_run_config(argc, argv, &config, &error, &action)) {
        fprintf(stderr,
                "sitequery-index: %s\nTry 'sitequery-index --help' for the options and the "
                "config keys.\n",
                error.c_str());
        return 2;
    }
    // Help, version and the settings list go to standard output and exit without indexing.
    switch (action) {
        case indexer::CommandAction::kHelp:
            fputs(indexer::usage_help().c_str(), stdout);
            return 0;
        case indexer::CommandAction::kVersion:
            printf("sitequery-index %s\n", SITEQUERY_VERSION);
            return 0;
        case indexer::CommandAction::kListSettings:
            fputs(indexer::settings_reference().c_str(), stdout);
            return 0;
        case indexer::CommandAction::kIndex:
            break;
    }
    std::vector<indexer::NamedFile> template_files;
    // Without a template folder, the built-in template files are written into the index.
    if (config.template_dir.empty()) {
        template_files = indexer::built_in_template();
    } else if (!indexer::read_template_folder(config.template_dir, &template_files, &error)) {
        fprintf(stderr, "sitequery-index: %s\n", error.c_str());
        return 1;
    }
    // libxml2 is initialized before run_index, whose worker threads parse HTML with it, and
    // cleaned up only after run_index has returned.
    xmlInitParser();
    const int status = indexer::run_index(config, template_files);
    xmlCleanupParser();
    return status;
}
