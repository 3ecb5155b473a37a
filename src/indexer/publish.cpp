// Putting a new index in place (see publish.h).
#include "indexer/publish.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace indexer {

namespace {

constexpr int kMaxNameTries = 1000;  // folders of one second tried: LINK.<time>, LINK.<time>-2, ...
constexpr size_t kStampLength = 16;  // "20240601T020000Z"
const char kLockSuffix[] = ".lock";
const char kWorkInfix[] = ".partial-";        // TARGET.partial-XXXXXX: a run's work folder
const char kLegacyWorkSuffix[] = ".partial";  // TARGET.<time>.partial of earlier versions
const char kLinkInfix[] = ".new-";            // TARGET.new-<pid>: the symlink renamed over LINK
const char kPreviousSuffix[] = ".previous";
// The search's log file is logs/searchwords.log below the index folder: with
// a log folder, each index links this name to it, so that every index of a
// target logs into one folder that outlasts them.
const char kLogsLink[] = "logs";

bool exists(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string base_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool starts_with(const std::string &text, const std::string &start) {
    return text.compare(0, start.size(), start) == 0;
}

std::string error_text(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + strerror(errno);
}

bool sync_path(const std::string &path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = fsync(fd) == 0;
    close(fd);
    return done;
}

// The names in a folder, "." and ".." left out (none when it cannot be read).
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// Removes the files of a folder and the folder, as an index folder holds
// files only; a folder that holds a folder stays. A symlink or a file at path
// is left alone.
void remove_flat_folder(const std::string &path) {
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    for (const std::string &name : names_in(path)) unlinkat(dir, name.c_str(), 0);
    close(dir);
    rmdir(path.c_str());
}

// Makes the folder path and its missing parents (mode 0755). False with
// *error when one cannot be made or path is no folder.
bool make_folders(const std::string &path, std::string *error) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), kFolderMode);
    if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return *error = error_text("cannot make folder", path), false;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return *error = path + " is not a folder", false;
    return true;
}

// Gives each file of folder mode kFileMode and the folder kFolderMode,
// whatever the umask was, and flushes them all to disk.
bool finish_folder(const std::string &folder, std::string *error) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return *error = error_text("cannot open", folder), false;
    bool done = true;
    struct stat status;
    for (const std::string &name : names_in(folder)) {
        // A symlink (logs/) has no mode of its own; what it names is not the index's.
        if (fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode))
            continue;
        const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        done = fd >= 0 && fchmod(fd, kFileMode) == 0 && fsync(fd) == 0;
        if (!done) *error = error_text("cannot write", folder + "/" + name);
        if (fd >= 0) close(fd);
        if (!done) break;
    }
    if (done && (fchmod(dir, kFolderMode) != 0 || fsync(dir) != 0)) {
        *error = error_text("cannot write", folder);
        done = false;
    }
    close(dir);
    return done;
}

// The first folder in folder ("" when none): an index folder holds files.
std::string first_subfolder(const std::string &folder) {
    for (const std::string &name : names_in(folder)) {
        struct stat status;
        if (lstat((folder + "/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return name;
    }
    return "";
}

// Gives the new index in work every file of the old index folder that the
// run did not write (the program copied into it, a search log), as a hard
// link, so that the file keeps its bytes and mode; then flushes work again.
bool carry_over(const std::string &old, const std::string &work, std::string *error) {
    const int from = open(old.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int to = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool done = from >= 0 && to >= 0;
    if (!done) *error = error_text("cannot open", from < 0 ? old : work);
    struct stat status;
    for (const std::string &name : done ? names_in(old) : std::vector<std::string>()) {
        if (fstatat(to, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (linkat(from, name.c_str(), to, name.c_str(), 0) != 0) {
            *error = error_text("cannot keep", old + "/" + name + " in the new index");
            done = false;
            break;
        }
    }
    if (done && fsync(to) != 0) {
        *error = error_text("cannot write", work);
        done = false;
    }
    if (from >= 0) close(from);
    if (to >= 0) close(to);
    return done;
}

// Asks the kernel to read the new index's files into the page cache, so that
// the first searches on it do not wait for the disk.
void warm(const std::string &folder) {
    for (const std::string &name : names_in(folder)) {
        const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
        close(fd);
    }
}

// ".YYYYMMDDTHHMMSSZ" of now (UTC).
std::string stamp_of(long long now) {
    const UtcTime time = platform_utc_time(now < 0 ? 0 : now);
    char stamp[64];
    snprintf(stamp, sizeof stamp, ".%04lld%02d%02dT%02d%02d%02dZ", (long long)time.year,
             time.month + 1, time.day, time.hour, time.minute, time.second);
    return stamp;
}

// A published folder's name: base.<stamp> or base.<stamp>-N.
struct Stamped {
    std::string stamp;
    long number = 1;  // N, 1 when absent
    std::string name;
};

// Whether name is one of base's published folders; *stamped gets its parts.
bool parse_stamped(const std::string &name, const std::string &base, Stamped *stamped) {
    const std::string start = base + ".";
    if (!starts_with(name, start) || name.size() < start.size() + kStampLength) return false;
    const std::string stamp = name.substr(start.size(), kStampLength);
    for (size_t i = 0; i < kStampLength; i++) {
        const char expected = i == 8 ? 'T' : i == kStampLength - 1 ? 'Z' : '0';
        if (expected == '0' ? !isdigit((unsigned char)stamp[i]) : stamp[i] != expected)
            return false;
    }
    const std::string rest = name.substr(start.size() + kStampLength);
    long number = 1;
    if (!rest.empty()) {
        if (rest.size() < 2 || rest.size() > 6 || rest[0] != '-' ||
            rest.find_first_not_of("0123456789", 1) != std::string::npos)
            return false;
        number = strtol(rest.c_str() + 1, nullptr, 10);
    }
    *stamped = Stamped{stamp, number, name};
    return true;
}

// Whether name beside base was left by a run that ended without placing
// its index: a work folder, or a symlink not yet renamed over the link.
bool left_by_a_run(const std::string &name, const std::string &base) {
    Stamped stamped;
    const size_t legacy = sizeof kLegacyWorkSuffix - 1;
    if (starts_with(name, base + kWorkInfix) || starts_with(name, base + kLinkInfix)) return true;
    return name.size() > legacy &&
           name.compare(name.size() - legacy, legacy, kLegacyWorkSuffix) == 0 &&
           parse_stamped(name.substr(0, name.size() - legacy), base, &stamped);
}

// Removes what runs on target that no longer hold its lock left beside it.
void remove_stale(const std::string &target) {
    const std::string parent = parent_of(target), base = base_name(target);
    for (const std::string &name : names_in(parent)) {
        if (!left_by_a_run(name, base)) continue;
        const std::string path = parent + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) continue;
        if (S_ISLNK(status.st_mode))
            unlink(path.c_str());
        else
            remove_flat_folder(path);
    }
}

// The folder the link names now ("" when it names none).
std::string published_folder(const std::string &link) {
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0) return "";
    return std::string(target, (size_t)length);
}

// Removes link's published folders beyond the newest keep, the one it names
// counted and never removed.
void prune_published(const std::string &link, int keep) {
    const std::string parent = parent_of(link), base = base_name(link);
    const std::string current = base_name(published_folder(link));
    std::vector<Stamped> folders;
    Stamped stamped;
    for (const std::string &name : names_in(parent))
        if (parse_stamped(name, base, &stamped)) folders.push_back(stamped);
    std::sort(folders.begin(), folders.end(), [](const Stamped &a, const Stamped &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    int kept = 1;
    for (const Stamped &folder : folders) {
        if (folder.name == current) continue;
        if (kept < keep)
            kept++;
        else
            remove_flat_folder(parent + "/" + folder.name);
    }
}

// Takes the exclusive lock of path (made when missing), waiting for a run
// that holds it. False with *error when the lock file cannot be opened.
bool take_lock(const std::string &path, bool tell_waiting, int *fd, std::string *error) {
    *fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (*fd < 0) return *error = error_text("cannot open the lock file", path), false;
    fchmod(*fd, kFileMode);  // readable like the index, whatever the umask
    if (flock(*fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (tell_waiting)
        fprintf(stderr, "sitequery-index: another run holds %s: waiting until it ends\n",
                path.c_str());
    int status;
    while ((status = flock(*fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (status != 0) return *error = error_text("cannot lock", path), false;
    return true;
}

}  // namespace

bool usable_publish_link(const std::string &link, std::string *error) {
    if (link.empty())
        return *error = "--publish takes the path of the symlink to switch, not an empty value",
               false;
    const std::string name = without_trailing_slashes(link);
    const std::string parent = parent_of(name);
    struct stat status;
    if (stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return *error = "the folder " + parent + " of --publish " + name + " does not exist", false;
    if (lstat(name.c_str(), &status) == 0 && !S_ISLNK(status.st_mode))
        return *error = name + " exists and is not a symlink: --publish switches a symlink", false;
    return true;
}

IndexOutput::IndexOutput(const std::string &target, bool publish, int keep,
                         const std::string &log_dir)
    : target_(without_trailing_slashes(target)),
      link_(publish),
      keep_(std::max(keep, 1)),
      log_dir_(log_dir) {}

IndexOutput::~IndexOutput() {
    if (!work_.empty()) remove_flat_folder(work_);
    if (lock_fd_ >= 0) close(lock_fd_);
}

bool IndexOutput::open(bool tell_waiting, std::string *error) {
    if (target_.empty()) return *error = "no index folder", false;
    if (!link_ && !make_folders(parent_of(target_), error)) return false;
    if (!take_lock(target_ + kLockSuffix, tell_waiting, &lock_fd_, error)) return false;
    struct stat status;
    const bool present = lstat(target_.c_str(), &status) == 0;
    if (present && S_ISLNK(status.st_mode))
        link_ = true;
    else if (present && link_)
        return *error = target_ + " exists and is not a symlink: --publish switches a symlink",
               false;
    else if (present && !S_ISDIR(status.st_mode))
        return *error = target_ + " exists and is not a folder", false;
    const std::string folder = present && !link_ ? first_subfolder(target_) : "";
    if (!folder.empty())
        return *error = target_ + " holds the folder " + folder +
                        ", which a run that replaces the index folder whole cannot keep: move it "
                        "out of the index folder" +
                        (folder == kLogsLink ? " and name it with log_dir = FOLDER" : ""),
               false;
    remove_stale(target_);
    std::string name = target_ + kWorkInfix + "XXXXXX";
    if (mkdtemp(&name[0]) == nullptr) return *error = error_text("cannot make folder", name), false;
    work_ = name;
    return true;
}

bool IndexOutput::place(std::string *error) {
    const std::string logs = work_ + "/" + kLogsLink;
    if (!log_dir_.empty() && symlink(log_dir_.c_str(), logs.c_str()) != 0)
        return *error = error_text("cannot link the log folder as", logs), false;
    if (!finish_folder(work_, error)) return false;
    if (link_) return publish_folder(error);
    return (!exists(target_) || carry_over(target_, work_, error)) && exchange_folder(error);
}

namespace {

// The name of a new published folder: TARGET.<time>, or TARGET.<time>-N
// with N above that of every folder of the same second, so that the names
// sort in the order the folders were published ("" when none is free).
std::string new_published_name(const std::string &target) {
    const std::string stamp = stamp_of((long long)time(nullptr));
    long number = 0;
    Stamped stamped;
    for (const std::string &name : names_in(parent_of(target)))
        if (parse_stamped(name, base_name(target), &stamped) && "." + stamped.stamp == stamp)
            number = std::max(number, stamped.number);
    for (int attempt = 1; attempt <= kMaxNameTries; attempt++, number++) {
        const std::string name =
            target + stamp + (number > 0 ? "-" + std::to_string(number + 1) : "");
        if (!exists(name)) return name;
    }
    return "";
}

}  // namespace

// Renames the work folder to a new TARGET.<time> and switches the symlink to it.
bool IndexOutput::publish_folder(std::string *error) {
    const std::string folder = new_published_name(target_);
    if (folder.empty()) return *error = "no free folder name beside " + target_, false;
    if (rename(work_.c_str(), folder.c_str()) != 0)
        return *error = error_text("cannot rename to", folder), false;
    work_ = folder;  // removed again when the switch fails
    const std::string temporary = target_ + kLinkInfix + std::to_string((long long)getpid());
    unlink(temporary.c_str());
    if (symlink(base_name(folder).c_str(), temporary.c_str()) != 0)
        return *error = error_text("cannot make the symlink", temporary), false;
    if (rename(temporary.c_str(), target_.c_str()) != 0) {
        *error = error_text("cannot switch", target_);
        unlink(temporary.c_str());
        return false;
    }
    work_.clear();
    placed_ = folder;
    sync_path(parent_of(target_), O_RDONLY | O_DIRECTORY);
    prune_published(target_, keep_);
    warm(folder);
    return true;
}

// Puts the work folder at TARGET in one step, exchanging it with the old
// index, which is then kept as TARGET.previous (the one kept before removed).
bool IndexOutput::exchange_folder(std::string *error) {
    const std::string previous = target_ + kPreviousSuffix;
    if (!exists(target_)) {
        if (rename(work_.c_str(), target_.c_str()) != 0)
            return *error = error_text("cannot rename to", target_), false;
    } else if (renameat2(AT_FDCWD, work_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) ==
               0) {
        // The work folder's name holds the old index now; should it not
        // become the previous one, the next run removes it as left over.
        remove_flat_folder(previous);
        rename(work_.c_str(), previous.c_str());
    } else if (errno == EINVAL || errno == ENOSYS) {
        // A file system that cannot exchange: two renames, TARGET missing
        // for a moment between them.
        remove_flat_folder(previous);
        if (rename(target_.c_str(), previous.c_str()) != 0)
            return *error = error_text("cannot rename", target_), false;
        if (rename(work_.c_str(), target_.c_str()) != 0) {
            *error = error_text("cannot rename to", target_);
            rename(previous.c_str(), target_.c_str());
            return false;
        }
    } else {
        return *error = error_text("cannot exchange the new index with", target_), false;
    }
    work_.clear();
    placed_ = target_;
    sync_path(parent_of(target_), O_RDONLY | O_DIRECTORY);
    warm(target_);
    return true;
}

}  // namespace indexer
