// Putting a new index in place. Every run writes its index into a work folder
// of its own beside the target (TARGET.partial-XXXXXX), gives it the modes a
// web server needs, flushes it to disk, and only then puts it in place with
// one atomic step:
//  - a target that is a symlink (always with --publish): the folder is renamed
//    to TARGET.<UTC time> and the symlink switched to it with a rename; the
//    last `keep` of these folders stay, older ones are removed;
//  - a plain folder: the files of the old folder that the run does not write
//    (the program copied into it, a search log) are hard-linked into the new
//    one, and the two are exchanged (renameat2 RENAME_EXCHANGE), the old index
//    then kept as TARGET.previous until the next run, so that requests already
//    reading it read whole files. A folder holding a folder is refused.
// A search therefore reads the old index or the new one, never a mixture, and
// a run that fails or is killed leaves the old index byte for byte as it was.
// Runs on one target take turns through a lock file beside it (TARGET.lock):
// a second run waits until the first one has ended.
#pragma once

#include <string>

namespace indexer {

constexpr int kDefaultKeep = 3;    // published folders kept, the linked one counted
constexpr int kMaxKeep = 10000;    // more is surely a typing error
constexpr int kFolderMode = 0755;  // an index folder: readable by the web server's account
constexpr int kFileMode = 0644;    // an index file: the same

// Checks the LINK of --publish before anything is done: not empty, in a
// folder that exists, and a symlink or absent. False with *error (one line)
// when it cannot be published to.
bool usable_publish_link(const std::string &link, std::string *error);

// The output of one run: locked, written into the work folder, placed.
class IndexOutput {
   public:
    // target: INDEX, or LINK when publish is true (or INDEX is a symlink);
    // keep: the published folders kept (1 or more); log_dir: the folder the
    // placed index links as logs/ ("": no link).
    IndexOutput(const std::string &target, bool publish, int keep, const std::string &log_dir = "");
    // Removes the work folder of a run that did not place its index, and
    // ends the lock.
    ~IndexOutput();
    IndexOutput(const IndexOutput &) = delete;
    IndexOutput &operator=(const IndexOutput &) = delete;

    // Makes INDEX's parent folders when missing, takes the lock (waiting for
    // the run that holds it; with tell_waiting a line on standard error says
    // so), removes what killed runs left beside the target and makes this
    // run's work folder. False with *error when a step fails; nothing of the
    // old index is touched then.
    bool open(bool tell_waiting, std::string *error);

    // The folder to write the index files into (after open).
    const std::string &work() const { return work_; }

    // Links logs/ in the work folder to the log folder when one is given, sets
    // the modes of the work folder and its files, flushes them, and puts
    // the folder in place (see above); then removes the published folders
    // beyond `keep`. False with *error when a step fails: the old index is
    // then in place as it was and the work folder is removed.
    bool place(std::string *error);

    // Where the index lies after place: INDEX, or the folder LINK names.
    const std::string &placed() const { return placed_; }

   private:
    bool publish_folder(std::string *error);
    bool exchange_folder(std::string *error);

    std::string target_;
    bool link_ = false;
    int keep_;
    std::string log_dir_;
    int lock_fd_ = -1;
    std::string work_;
    std::string placed_;
};

}  // namespace indexer
