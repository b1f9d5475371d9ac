/*
 * Builds a ZIP of uncompressed entries with libzip, which reads and writes through callbacks. The
 * add methods register entries and keep count of the size the archive will reach; the files' bytes
 * are copied when finish() closes the archive. libzip then pulls from each Input block by block
 * and pushes into Output, which gathers the bytes for pwrite. Both keep a readable cause beside
 * the libzip error, and finish() chooses which one to report. libzip holds raw pointers to these
 * states, so they must stay at their addresses until the archive is closed or discarded.
 */
#include "project_io/archive_writer.hpp"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "common/files.hpp"

namespace brev::project_io {

namespace {

// 4294967295, the top value of a 32-bit offset field.
constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kBlock = 1 << 20;  // libzip moves 8 KiB at a time; the disk sees 1 MiB
// The fixed bytes of the three ZIP records, names excluded; add() uses them to work out the
// archive's size in advance.
constexpr std::uint64_t kLocalHeader = 30;
constexpr std::uint64_t kCentralHeader = 46;
constexpr std::uint64_t kDirectoryEnd = 22;

// Records the failure twice, as a code for libzip and as text for finish(), and returns the -1
// that a callback must give, so callers can return it directly.
zip_int64_t fail_with(zip_error_t& error, std::string& cause, int zip_code, int err) {
    zip_error_set(&error, zip_code, err);
    cause = errno_text(err);
    return -1;
}

// Answers ZIP_SOURCE_STAT for data of a known size.
zip_int64_t stat_of_size(void* data, zip_uint64_t len, zip_error_t& error, std::uint64_t size) {
    // Yields null and sets the error when libzip's buffer is too small for the struct.
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
    if (!st) return -1;
    zip_stat_init(st);
    st->size = size;
    // libzip ignores a field whose bit is not set here, so the size alone would go unnoticed.
    st->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
}

}  // namespace

// The archive file, written through a buffer of one block; libzip seeks
// back only to complete a local header.
struct ArchiveWriter::Output {
    // Borrowed from the caller of open(); nothing here closes it.
    int fd = -1;
    std::uint64_t at = 0;   // libzip's write position
    std::uint64_t end = 0;  // bytes written or buffered
    std::vector<unsigned char> pending;
    // The file offset of the first byte in `pending`.
    std::uint64_t pending_at = 0;
    zip_error_t error;
    std::string cause;

    Output() { zip_error_init(&error); }
    ~Output() { zip_error_fini(&error); }

    // Writes out everything pending at its own offset. pwrite may take fewer bytes than offered,
    // so the loop goes on from where it stopped, and a call broken off by a signal is repeated.
    bool flush() {
        for (std::size_t done = 0; done < pending.size();) {
            const ssize_t n =
                ::pwrite(fd, pending.data() + done, pending.size() - done, static_cast<off_t>(pending_at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                fail_with(error, cause, ZIP_ER_WRITE, errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        pending.clear();
        return true;
    }

    zip_int64_t write(const void* data, std::uint64_t len) {
        // The buffer holds one unbroken run of bytes, so it is flushed when the new data does not
        // continue it or would overfill the block. With 100 bytes pending from offset 0, a write
        // at 100 is appended; after a seek back to 14, 0 + 100 differs from 14 and the 100 bytes
        // go out first. A write larger than a block is still taken whole into the empty buffer.
        if (!pending.empty() && (pending_at + pending.size() != at || pending.size() + len > kBlock) && !flush())
            return -1;
        if (pending.empty()) pending_at = at;
        const auto* bytes = static_cast<const unsigned char*>(data);
        pending.insert(pending.end(), bytes, bytes + len);
        at += len;
        // A write after a seek back must not shrink the size: with `end` at 100, 12 bytes written
        // at 14 move `at` to 26 and leave `end` at 100.
        end = std::max(end, at);
        return static_cast<zip_int64_t>(len);
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto& self = *static_cast<Output*>(state);
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
            case ZIP_SOURCE_STAT:  // the file exists and is empty: there is nothing to read
                return stat_of_size(data, len, self.error, 0);
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_SEEK:
            case ZIP_SOURCE_TELL:
            case ZIP_SOURCE_FREE:
            case ZIP_SOURCE_REMOVE:          // an archive always holds project.json
            case ZIP_SOURCE_ROLLBACK_WRITE:  // a failed save leaves its temporary file
                return 0;
            case ZIP_SOURCE_BEGIN_WRITE:
                self.at = self.end = 0;
                self.pending.reserve(kBlock);
                return 0;
            case ZIP_SOURCE_WRITE: return self.write(data, len);
            case ZIP_SOURCE_SEEK_WRITE: {
                // Resolves libzip's offset and origin against the current position and the end,
                // and refuses a target outside that range.
                const zip_int64_t to = zip_source_seek_compute_offset(self.at, self.end, data, len, &self.error);
                if (to < 0) return -1;
                // Just the position moves; write() notices the break and flushes if need be.
                self.at = static_cast<std::uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(self.at);
            // The last partial block reaches the file here, so a full disk may show up as late as
            // this and must fail the close.
            case ZIP_SOURCE_COMMIT_WRITE: return self.flush() ? 0 : -1;
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&self.error, data, len);
            default: zip_error_set(&self.error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

// One PDF, read in blocks of its own and handed to libzip in the pieces it asks for.
struct ArchiveWriter::Input {
    // Kept so that finish() can name the entry whose copy failed.
    std::string entry;
    UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> expected_crc;
    std::uint32_t crc = 0;
    std::uint64_t read = 0;                  // bytes of the file read into the block so far
    std::unique_ptr<unsigned char[]> block;  // only while libzip reads this entry
    std::size_t filled = 0;                  // bytes in the block
    std::size_t served = 0;                  // bytes of the block handed out
    zip_error_t error;
    std::string cause;

    Input(std::string name, UniqueFd source, std::uint64_t bytes, std::uint64_t at, std::optional<std::uint32_t> sum)
        : entry(std::move(name)), fd(std::move(source)), size(bytes), offset(at), expected_crc(sum) {
        zip_error_init(&error);
    }
    ~Input() { zip_error_fini(&error); }

    // Reads the next block in full, or whatever remains: a size of 2500000 arrives as 1048576,
    // 1048576 and 402848 bytes. The counters move on once the whole block is in.
    zip_int64_t refill() {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - read));
        for (std::size_t got = 0; got < want;) {
            // pread takes an explicit position, so the descriptor's own file position neither
            // matters nor changes.
            const ssize_t n = ::pread(fd.get(), block.get() + got, want - got, static_cast<off_t>(offset + read + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail_with(error, cause, ZIP_ER_READ, errno);
            // The file is shorter than the size given to add_file(). The entry's size was already
            // counted on, so this is a failure and not an early end.
            if (n == 0) {
                zip_error_set(&error, ZIP_ER_READ, 0);
                cause = "the file ended before all its bytes were copied";
                return -1;
            }
            got += static_cast<std::size_t>(n);
        }
        read += want;
        filled = want;
        served = 0;
        if (expected_crc) {
            crc = libdeflate_crc32(crc, block.get(), want);
            // The sum runs across blocks and can be judged once the last one is in. That block has
            // not been served yet, so a mismatch stops the copy before libzip has the complete
            // entry.
            if (read == size && crc != *expected_crc) {
                zip_error_set(&error, ZIP_ER_CRC, 0);
                cause = "its bytes do not match their checksum";
                return -1;
            }
        }
        return 0;
    }

    zip_int64_t serve(void* data, std::uint64_t len) {
        if (served == filled) {
            // Returning 0 tells libzip that the entry is complete.
            if (read == size) return 0;
            if (refill() < 0) return -1;
        }
        // Gives at most what is left in the block; libzip asks again for more. With 4096 bytes
        // left, a request for 8192 gets 4096 and the next one triggers a refill.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, filled - served));
        std::memcpy(data, block.get() + served, n);
        served += n;
        return static_cast<zip_int64_t>(n);
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto& self = *static_cast<Input*>(state);
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
            case ZIP_SOURCE_OPEN:
                // Opening starts again from the first byte, so the source can be read more than
                // once.
                self.read = self.filled = self.served = 0;
                self.crc = 0;
                if (!self.block) self.block = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
                return 0;
            case ZIP_SOURCE_READ: return self.serve(data, len);
            // Freeing the block here keeps memory from growing by 1 MiB with every entry added.
            case ZIP_SOURCE_CLOSE: self.block.reset(); return 0;
            case ZIP_SOURCE_FREE: return 0;  // the writer owns this state
            case ZIP_SOURCE_STAT: return stat_of_size(data, len, self.error, self.size);
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&self.error, data, len);
            default: zip_error_set(&self.error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

ArchiveWriter::ArchiveWriter(std::unique_ptr<Output> out, zip_t* archive) : out_(std::move(out)), archive_(archive) {}

// Moving the unique pointers leaves Output and the Inputs where they are on the heap, so libzip's
// pointers to them stay valid. The other writer's archive becomes null so that its destructor
// discards nothing.
ArchiveWriter::ArchiveWriter(ArchiveWriter&& o) noexcept
    : out_(std::move(o.out_)),
      inputs_(std::move(o.inputs_)),
      archive_(std::exchange(o.archive_, nullptr)),
      end_(o.end_),
      directory_(o.directory_) {}

ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&& o) noexcept {
    if (this != &o) {
        // The old archive goes before the states it points to are replaced below.
        if (archive_) zip_discard(archive_);
        out_ = std::move(o.out_);
        inputs_ = std::move(o.inputs_);
        archive_ = std::exchange(o.archive_, nullptr);
        end_ = o.end_;
        directory_ = o.directory_;
    }
    return *this;
}

ArchiveWriter::~ArchiveWriter() {
    // Members are destroyed after this body, so Output and the Inputs are still there while libzip
    // lets go of its sources.
    if (archive_) zip_discard(archive_);
}

Expected<ArchiveWriter, std::string> ArchiveWriter::open(int fd) {
    auto out = std::make_unique<Output>();
    out->fd = fd;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&Output::callback, out.get(), &error);
    // ZIP_TRUNCATE makes libzip start from an empty archive without looking for an existing one.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        // The text is copied first, since zip_error_fini may free it.
        std::string cause = zip_error_strerror(&error);
        zip_error_fini(&error);
        // libzip takes over the source when the open succeeds; after a failure it still has to be
        // freed here.
        if (source) zip_source_free(source);
        return fail(std::move(cause));
    }
    zip_error_fini(&error);
    return ArchiveWriter(std::move(out), archive);
}

Status ArchiveWriter::add(const std::string& name, zip_source_t* source, std::uint64_t size) {
    // No large-file records: every offset must fit in 32 bits.
    const std::uint64_t end = end_ + kLocalHeader + name.size() + size;
    // Each entry costs space twice, as its name stands in the local header and again in the
    // directory. A first entry "a.txt" of 10 bytes gives 30 + 5 + 10 = 45 and 46 + 5 = 51, with
    // the end record 118 bytes in all.
    const std::uint64_t directory = directory_ + kCentralHeader + name.size();
    // `size` is tested by itself as well, because a huge value could wrap the 64-bit sum round to
    // a small one.
    if (size > kMaxOffset || end + directory + kDirectoryEnd > kMaxOffset) {
        zip_source_free(source);
        return fail("the archive would exceed " + std::to_string(kMaxOffset) + " bytes");
    }
    // On success the archive owns `source`; on failure ownership stays here, hence the free below.
    // A name already present is refused, as no overwrite flag is given.
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return fail(std::string(zip_strerror(archive_)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Storing without compression is what makes the size worked out above hold. The Unix mode
    // belongs in the upper 16 bits of the external attributes.
    if (zip_set_file_compression(archive_, i, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_dostime(archive_, i, kEntryDosTime, kEntryDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX, kEntryUnixMode << 16) != 0)
        return fail(std::string(zip_strerror(archive_)));
    // The totals change at the very end, so a refused entry does not count towards the limit.
    end_ = end;
    directory_ = directory;
    return {};
}

bool ArchiveWriter::holds(const std::string& name) const {
    // Entries added but not yet written are found too; a missing name gives -1.
    return zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_GUESS) >= 0;
}

std::string ArchiveWriter::duplicate_name_text() {
    zip_error_t error;
    // Built from the code that zip_file_add sets for a name already taken, so a caller can compare
    // this text with the failure from an add.
    zip_error_init_with_code(&error, ZIP_ER_EXISTS);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Status ArchiveWriter::add_bytes(const std::string& name, std::string_view bytes) {
    // The final 0 tells libzip not to free the buffer. It does not copy it either, so the caller's
    // bytes are read during finish().
    zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (!source) return fail(std::string(zip_strerror(archive_)));
    return add(name, source, bytes.size());
}

Status ArchiveWriter::add_file(const std::string& name, UniqueFd source, std::uint64_t size, std::uint64_t offset,
                               std::optional<std::uint32_t> crc) {
    auto input = std::make_unique<Input>(name, std::move(source), size, offset, crc);
    // libzip gets a bare pointer to the Input as callback state and does not own it.
    zip_source_t* zs = zip_source_function(archive_, &Input::callback, input.get());
    if (!zs) return fail(std::string(zip_strerror(archive_)));
    if (auto added = add(name, zs, size); !added) return added;
    // Held for finish(), which copies through this state and looks in it for the cause of a
    // failure.
    inputs_.push_back(std::move(input));
    return {};
}

// Can be called once: both outcomes leave the archive null, and the writer takes no more entries
// after that.
Expected<void, FinishError> ArchiveWriter::finish() {
    if (zip_close(archive_) == 0) {
        // A successful zip_close has freed the archive, so the destructor must not discard it.
        archive_ = nullptr;
        return {};
    }
    // Inputs are asked first, because their failure can name an entry. Next comes the output's
    // cause, then libzip's own text.
    for (const auto& input : inputs_)
        if (!input->cause.empty()) return fail(FinishError{input->entry, input->cause});
    // The text is copied before the discard frees the archive it belongs to. A failed zip_close
    // leaves the archive allocated, so it is discarded here.
    FinishError error{{}, out_->cause.empty() ? std::string(zip_strerror(archive_)) : out_->cause};
    zip_discard(archive_);
    archive_ = nullptr;
    return fail(std::move(error));
}

}  // namespace brev::project_io
