// Temporary files that keep the index builder's memory bounded: what it has
// built of the page text, the postings, the page data and the page info
// moves to such a file whenever what it holds passes a threshold, and is read
// back, in order, when the index is written.
//
// A spill file is created in a given folder (the run's work folder, which a
// failed run removes; else TMPDIR or /tmp) and unlinked at once, so that it
// never shows among the index files and vanishes with the process however
// the run ends. Appends go through a buffer; reads never move the file's
// write position. The first failure (a full disk, a file-size limit) is kept
// and every later call does nothing, so a caller checks once at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace indexer {

constexpr uint64_t kDefaultSpillBytes = 64ull << 20;  // bytes held before a spill, by default
constexpr const char *kSpillBytesVariable = "SITEQUERY_INDEX_SPILL_BYTES";

// The threshold of spilling: the decimal number in kSpillBytesVariable when it
// is set to one from 1 to 2^40 (a test forces spills with a small one), else
// kDefaultSpillBytes.
uint64_t spill_bytes_from_environment();

class SpillFile {
   public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    // Creates the unlinked file in folder ("": TMPDIR, else /tmp). false with
    // error() when it cannot be made.
    bool open(const std::string &folder);
    bool is_open() const { return fd_ >= 0; }
    // Appends size bytes (buffered). Nothing after a failure.
    void append(const void *bytes, size_t size);
    // Writes out the buffer. false with error() after any failure so far.
    bool flush();
    // Bytes appended so far.
    uint64_t size() const { return size_; }
    // Reads size bytes at offset (below size(), after flush) into out. false
    // with error() when they cannot all be read.
    bool read_at(uint64_t offset, void *out, size_t size);
    // The first failure ("" none), naming the folder.
    const std::string &error() const { return error_; }

   private:
    void fail(const char *what);
    int fd_ = -1;
    std::string folder_;
    std::vector<char> buffer_;
    uint64_t size_ = 0;
    std::string error_;
};

// Reads a stretch [begin, end) of a spill file front to back in blocks of at
// most kBlock bytes: next() gives the next block (empty at the end or on a
// failure, which the file's error() then tells).
class SpillReader {
   public:
    static constexpr size_t kBlock = (size_t)1 << 20;
    SpillReader(SpillFile &file, uint64_t begin, uint64_t end, size_t block = kBlock)
        : file_(file), at_(begin), end_(end), block_(block) {}
    // The next block's bytes; a block of a reader whose block size is a
    // multiple of a record size holds whole records.
    const std::vector<char> &next();

   private:
    SpillFile &file_;
    uint64_t at_, end_;
    size_t block_;
    std::vector<char> bytes_;
};

}  // namespace indexer
