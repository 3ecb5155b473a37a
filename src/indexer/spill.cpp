// Spill files (see spill.h).
#include "indexer/spill.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace indexer {

namespace {

// append flushes only when the buffer holds exactly this many bytes, so the buffer never grows
// past it.
constexpr size_t kWriteBuffer = (size_t)1 << 20;  // bytes gathered before a write
constexpr uint64_t kMaxSpillBytes = 1ull << 40;   // a larger threshold is surely a typing error
const char kSpillName[] = "/.spill-XXXXXX";

}  // namespace

uint64_t spill_bytes_from_environment() {
    const char *text = getenv(kSpillBytesVariable);
    // A first byte that is not a digit falls back at once, so strtoull never sees leading spaces
    // or a sign ("-1" would wrap to a huge value).
    if (text == nullptr || *text < '0' || *text > '9') return kDefaultSpillBytes;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    // ERANGE catches overflow, and a trailing suffix such as "64M" leaves end short of the
    // terminator.
    if (errno != 0 || *end != '\0' || value == 0 || value > kMaxSpillBytes)
        return kDefaultSpillBytes;
    return value;
}

SpillFile::~SpillFile() {
    if (fd_ >= 0) close(fd_);
}

bool SpillFile::open(const std::string &folder) {
    folder_ = folder;
    if (folder_.empty()) {
        const char *tmp = getenv("TMPDIR");
        folder_ = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string path = folder_ + kSpillName;
    // mkstemp rewrites the trailing XXXXXX of path in place, so it needs a writable buffer.
    fd_ = mkstemp(&path[0]);
    if (fd_ < 0) {
        fail("cannot make a temporary file");
        return false;
    }
    unlink(path.c_str());  // the open descriptor keeps it until the run ends
    buffer_.reserve(kWriteBuffer);
    return true;
}

void SpillFile::append(const void *bytes, size_t size) {
    if (!error_.empty() || fd_ < 0) return;
    const char *from = (const char *)bytes;
    // size_ counts bytes as accepted, before they reach the disk, so read_at needs a flush first.
    size_ += size;
    while (size > 0) {
        // Appending 2.5 MiB to an empty buffer fills 1 MiB, flushes, fills 1 MiB, flushes, and
        // leaves 0.5 MiB buffered.
        if (buffer_.size() == kWriteBuffer && !flush()) return;
        const size_t take = std::min(size, kWriteBuffer - buffer_.size());
        buffer_.insert(buffer_.end(), from, from + take);
        from += take;
        size -= take;
    }
}

bool SpillFile::flush() {
    size_t done = 0;
    while (error_.empty() && done < buffer_.size()) {
        const ssize_t wrote = write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
        if (wrote <= 0) fail("cannot write a temporary file");
        if (wrote > 0) done += (size_t)wrote;
    }
    buffer_.clear();
    return error_.empty();
}

bool SpillFile::read_at(uint64_t offset, void *out, size_t size) {
    size_t done = 0;
    while (error_.empty() && done < size) {
        const ssize_t got = pread(fd_, (char *)out + done, size - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("cannot read a temporary file");
        if (got == 0) {
            // A read of 0 bytes is the end of the file, which sets no errno, so EIO gives fail a
            // cause to print.
            errno = EIO;
            fail("a temporary file ended early");
        }
        if (got > 0) done += (size_t)got;
    }
    return error_.empty();
}

void SpillFile::fail(const char *what) {
    if (error_.empty()) error_ = std::string(what) + " in " + folder_ + ": " + strerror(errno);
}

const std::vector<char> &SpillReader::next() {
    // A stretch of begin 0, end 2.5 MiB and 1 MiB blocks gives 1, 1 and 0.5 MiB, then empty
    // blocks.
    const uint64_t left = end_ > at_ ? end_ - at_ : 0;
    bytes_.resize((size_t)std::min<uint64_t>(left, block_));
    if (!bytes_.empty() && !file_.read_at(at_, bytes_.data(), bytes_.size())) bytes_.clear();
    at_ += bytes_.size();
    return bytes_;
}

}  // namespace indexer
