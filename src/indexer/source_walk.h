// Finding the files of a run: the sources of the command line walked in
// sorted order (byte order of the names, so that every run sees the same
// list), with the include and exclude patterns applied, symlink loops and
// files reached twice detected, symlinks followed only to targets inside the
// sources, the index's own folders passed over, and every file left out
// given a reason.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "indexer/run_config.h"

namespace indexer {

enum class FileKind : uint8_t { kHtml = 0, kText = 1, kPdf = 2 };

struct SourceFile {
    std::string full_path;  // as opened: the source joined with the path below it
    std::string path;       // below its source root, '/'-separated (a file source: its name)
    uint64_t size = 0;      // bytes, as stat gave them
    uint64_t device = 0;    // device and inode of the file the walk checked: reading
    uint64_t inode = 0;     // it later refuses another file found under the same name
    int64_t mtime = 0;      // seconds since 1970
    FileKind kind = FileKind::kHtml;
};

struct SkippedFile {
    std::string path;    // as printed: the full path, odd bytes escaped
    std::string reason;  // why it was left out
};

struct SourceList {
    std::vector<SourceFile> files;     // in the order pages are added
    std::vector<SkippedFile> skipped;  // in the order they were met
    uint64_t total_bytes = 0;          // of the files, each counted up to the read limit
};

// "" when every source of config exists and can be read (a folder opened, a
// file opened for reading); else a message naming the first that cannot.
std::string check_sources(const RunConfig &config);

// Walks config.sources (check them first with check_sources: one that
// cannot be read now is a skipped entry). Names beginning with '.' are
// passed over. A symlink, at any depth or through a chain of links, is
// followed only when the real path of its target lies inside the real path
// of a source, unless config.follow_outside_links; a folder or file whose
// real path is the index folder or the publish link, lies inside either, or
// is a folder beside either whose name is theirs followed by '.' (the folders
// a run writes and switches) is left out. Both are skipped entries.
SourceList walk_sources(const RunConfig &config);

// Whether the open file fd is the file that the walk found as file (same
// device and inode): a name swapped for a link or another file since the walk
// is not read.
bool same_file(int fd, const SourceFile &file);

// The kind of a file by its name's extension (.txt text, .pdf PDF, else HTML).
FileKind kind_of(const std::string &path);

}  // namespace indexer
