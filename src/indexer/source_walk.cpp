// Walking the sources of a run (see source_walk.h).
//
// Every folder is opened and checked to be the one its parent's listing
// named (device and inode), and its entries are examined relative to that
// open folder, so the place of each entry is known from the folders above
// it. A symlink is opened once to learn where it really leads (the kernel's
// name of the open target), and that place is what the sources and the
// index's folders are compared with; the file found there is the one read.
#include "indexer/source_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "indexer/page_text.h"

namespace indexer {

namespace {

using FileId = std::pair<uint64_t, uint64_t>;  // device, inode

// The index's own places, as real paths: what is never walked.
struct OutputPlaces {
    std::vector<std::string> folders;  // the index folder, the link and their targets
    std::vector<std::pair<std::string, std::string>> families;  // parent, base name
};

struct Walk {
    const RunConfig &config;
    SourceList &list;
    std::vector<std::string> roots;      // real paths of the sources
    OutputPlaces output;                 // real paths of the index's folders
    std::set<FileId> chain;              // folders open on the way down: a loop returns to one
    std::map<FileId, std::string> seen;  // folders and files met, with their paths
    std::map<std::string, std::string> paths;  // page paths taken, with their full paths
};

// A folder being walked: its name as opened, below its source, and real.
struct Place {
    std::string full_path, path, real;
};

// One entry of a folder, examined relative to the open folder.
struct Entry {
    std::string name;
    struct stat status;
    int error = 0;  // errno of the examination; 0 when status holds it
};

FileId id_of(const struct stat &status) {
    return FileId{(uint64_t)status.st_dev, (uint64_t)status.st_ino};
}

bool excluded(const RunConfig &config, const std::string &path) {
    for (const std::string &pattern : config.exclude)
        if (pattern_matches(pattern, path)) return true;
    return false;
}

bool included(const RunConfig &config, const std::string &path) {
    for (const std::string &pattern : config.include)
        if (pattern_matches(pattern, path)) return true;
    return false;
}

void skip(Walk &walk, const std::string &full_path, const std::string &reason) {
    walk.list.skipped.push_back(SkippedFile{printable_path(full_path), reason});
}

std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The real path of path (every link resolved), "" when it does not exist.
std::string real_path(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string result(real);
    free(real);
    return result;
}

// The real place of the open file fd as the kernel names it; fallback when
// the kernel does not say (no /proc) or names no path (a deleted file).
std::string fd_place(int fd, const std::string &fallback) {
    char place[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), place, sizeof place - 1);
    if (length <= 0 || place[0] != '/') return fallback;
    return std::string(place, (size_t)length);
}

// Whether the real path lies in the real folder (or is it); a name that
// merely begins like the folder's (/srv/site2 beside /srv/site) does not.
bool inside(const std::string &path, const std::string &folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

bool inside_sources(const Walk &walk, const std::string &real) {
    for (const std::string &root : walk.roots)
        if (inside(real, root)) return true;
    return false;
}

// The place path names itself (its folder resolved, its own last name not),
// split into the parent's real path and the name. False when the parent
// does not exist.
bool split_place(const std::string &path, std::string *parent, std::string *name) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    *name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : trimmed.substr(0, slash);
    *parent = real_path(folder);
    return !parent->empty() && !name->empty() && *name != "." && *name != "..";
}

// Adds the places of an output path (the index folder or the publish link):
// the path itself, what it resolves to, and the family of names beside each.
void add_output(OutputPlaces &output, const std::string &path) {
    if (path.empty()) return;
    std::string parent, name;
    if (split_place(path, &parent, &name)) {
        output.folders.push_back(join(parent, name));
        output.families.emplace_back(parent, name);
    }
    const std::string target = real_path(path);
    if (target.empty()) return;
    output.folders.push_back(target);
    if (split_place(target, &parent, &name)) output.families.emplace_back(parent, name);
}

// Why the entry at real path (a folder when folder) belongs to the index and
// is not walked; "" when it does not.
std::string output_reason(const Walk &walk, const std::string &real, bool folder) {
    for (const std::string &output : walk.output.folders)
        if (inside(real, output)) return "the index's own folder";
    if (!folder) return "";
    const size_t slash = real.rfind('/');
    const std::string parent = slash == 0 ? "/" : real.substr(0, slash);
    const std::string name = real.substr(slash + 1);
    for (const auto &family : walk.output.families)
        if (parent == family.first && name.size() > family.second.size() &&
            name.compare(0, family.second.size() + 1, family.second + ".") == 0)
            return "a folder of the index written beside " +
                   printable_path(join(parent, family.second));
    return "";
}

void add_file(Walk &walk, const std::string &full_path, const std::string &path,
              const struct stat &status) {
    if (!S_ISREG(status.st_mode)) return skip(walk, full_path, "not a regular file");
    const FileId id = id_of(status);
    const auto met = walk.seen.emplace(id, full_path);
    if (!met.second)
        return skip(walk, full_path, "the same file as " + printable_path(met.first->second));
    const auto taken = walk.paths.emplace(path, full_path);
    if (!taken.second)
        return skip(walk, full_path,
                    "the same page path as " + printable_path(taken.first->second));
    SourceFile file;
    file.full_path = full_path;
    file.path = path;
    file.size = (uint64_t)status.st_size;
    file.mtime = (int64_t)status.st_mtime;
    file.device = id.first;
    file.inode = id.second;
    file.kind = kind_of(path);
    walk.list.total_bytes += std::min<uint64_t>(file.size, walk.config.max_file_bytes);
    walk.list.files.push_back(std::move(file));
}

// The entries of the open folder fd (not beginning with '.') in byte order of
// their names, each examined without following a symlink. Closes fd.
std::vector<Entry> folder_entries(int fd) {
    std::vector<Entry> entries;
    DIR *folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return entries;
    }
    while (const struct dirent *entry = readdir(folder))
        if (entry->d_name[0] != '.') entries.push_back(Entry{entry->d_name, {}, 0});
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    for (Entry &entry : entries)
        if (fstatat(dirfd(folder), entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
            entry.error = errno;
    closedir(folder);
    return entries;
}

// Follows the symlink at full_path: *status and *real become its target's.
// False when the target is not walked (missing, outside the sources); a
// reason is given when the entry would have counted (a folder, or a file the
// include patterns take).
bool follow_link(Walk &walk, const std::string &full_path, const std::string &path,
                 struct stat *status, std::string *real) {
    const int fd = open(full_path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0 || fstat(fd, status) != 0) {
        const int error = errno;
        if (fd >= 0) close(fd);
        if (included(walk.config, path)) skip(walk, full_path, strerror(error));
        return false;
    }
    *real = fd_place(fd, real_path(full_path));
    close(fd);
    const bool folder = S_ISDIR(status->st_mode);
    if (!folder && !included(walk.config, path)) return false;
    if (walk.config.follow_outside_links || inside_sources(walk, *real)) return true;
    skip(walk, full_path,
         std::string("symlink to a ") + (folder ? "folder" : "file") + " outside the sources");
    return false;
}

void walk_folder(Walk &walk, const Place &place, const struct stat &status);

// One entry of a folder: a file that the patterns take, or a folder to walk.
void walk_entry(Walk &walk, const Place &folder, const Entry &entry) {
    const std::string full_path = join(folder.full_path, entry.name);
    const std::string path = join(folder.path, entry.name);
    if (excluded(walk.config, path)) return;
    if (entry.error != 0) {
        if (included(walk.config, path)) skip(walk, full_path, strerror(entry.error));
        return;
    }
    struct stat status = entry.status;
    std::string real = join(folder.real, entry.name);
    if (S_ISLNK(status.st_mode) && !follow_link(walk, full_path, path, &status, &real)) return;
    const bool is_folder = S_ISDIR(status.st_mode);
    if (!is_folder && !included(walk.config, path)) return;
    const std::string reason = output_reason(walk, real, is_folder);
    if (!reason.empty()) return skip(walk, full_path, reason);
    if (is_folder) return walk_folder(walk, Place{full_path, path, real}, status);
    add_file(walk, full_path, path, status);
}

void walk_folder(Walk &walk, const Place &place, const struct stat &status) {
    const FileId id = id_of(status);
    if (walk.chain.count(id) != 0)
        return skip(walk, place.full_path, "symlink loop: the folder holds itself");
    const auto met = walk.seen.emplace(id, place.full_path);
    if (!met.second)
        return skip(walk, place.full_path,
                    "the same folder as " + printable_path(met.first->second));
    const int fd = open(place.full_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return skip(walk, place.full_path, strerror(errno));
    struct stat opened;
    if (fstat(fd, &opened) != 0 || id_of(opened) != id) {
        close(fd);
        return skip(walk, place.full_path, "changed while the run read it");
    }
    const std::vector<Entry> entries = folder_entries(fd);
    walk.chain.insert(id);
    for (const Entry &entry : entries) walk_entry(walk, place, entry);
    walk.chain.erase(id);
}

// Walks one source: a folder, or a file taken whatever the patterns say.
void walk_source(Walk &walk, const std::string &source) {
    struct stat status;
    if (stat(source.c_str(), &status) != 0) return skip(walk, source, strerror(errno));
    const std::string real = real_path(source);
    const std::string reason = output_reason(walk, real, S_ISDIR(status.st_mode));
    if (!reason.empty()) return skip(walk, source, reason);
    if (S_ISDIR(status.st_mode)) return walk_folder(walk, Place{source, "", real}, status);
    const size_t slash = source.rfind('/');
    add_file(walk, source, slash == std::string::npos ? source : source.substr(slash + 1), status);
}

}  // namespace

FileKind kind_of(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return FileKind::kHtml;
    const char *extension = path.c_str() + dot + 1;
    if (strcasecmp(extension, "txt") == 0) return FileKind::kText;
    if (strcasecmp(extension, "pdf") == 0) return FileKind::kPdf;
    return FileKind::kHtml;
}

std::string check_sources(const RunConfig &config) {
    for (const std::string &source : config.sources) {
        struct stat status;
        int fd = -1;
        if (stat(source.c_str(), &status) == 0)
            fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK |
                                          (S_ISDIR(status.st_mode) ? O_DIRECTORY : 0));
        if (fd < 0)
            return "cannot read the source " + printable_path(source) + ": " + strerror(errno);
        close(fd);
    }
    return "";
}

SourceList walk_sources(const RunConfig &config) {
    SourceList list;
    Walk walk{config, list, {}, {}, {}, {}, {}};
    for (const std::string &source : config.sources) {
        const std::string real = real_path(source);
        if (!real.empty()) walk.roots.push_back(real);
    }
    add_output(walk.output, config.index_dir);
    add_output(walk.output, config.publish_link);
    for (const std::string &source : config.sources) walk_source(walk, source);
    return list;
}

bool same_file(int fd, const SourceFile &file) {
    struct stat status;
    return fstat(fd, &status) == 0 && id_of(status) == FileId{file.device, file.inode};
}

}  // namespace indexer
