// Every open, read and close of a small file costs a trip into the kernel; for thousands of
// history entries those trips, not the reading, were most of the load. A batch of files goes in
// one io_uring submission as chains of open (into a registered slot) -> read -> close.
#include "platform/history/entry_file_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tavik::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;

enum Op : std::uint64_t { opOpen = 0, opRead = 1, opClose = 2 };

std::uint64_t tag(std::size_t k, Op op) { return (static_cast<std::uint64_t>(k) << 2) | op; }

}  // namespace

struct EntryFileReader::Ring {
    io_uring ring{};
    bool live = false;
    std::unique_ptr<char[]> bufs;  // kBatch first reads of kFirstRead bytes
    bool abandoned = false;        // given up with requests that may still write into bufs

    // A ring for one batch of chains, or nullptr where the kernel does not offer what it needs.
    static std::unique_ptr<Ring> open() {
        auto r = std::make_unique<Ring>();
        io_uring_params p{};
        p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int err = io_uring_queue_init_params(kBatch * 4, &r->ring, &p);
        if (err == -EINVAL) {  // kernels before 6.1
            p = {};
            err = io_uring_queue_init_params(kBatch * 4, &r->ring, &p);
        }
        if (err < 0) return nullptr;
        r->live = true;
        // Skipped completions come with open/close into registered slots (5.15 and 5.17).
        if (!(p.features & IORING_FEAT_CQE_SKIP)) return nullptr;
        // The kernel refuses more slots than the soft descriptor limit, and liburing would then
        // raise the process's limit: plain reads instead leave it as the process set it.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < kBatch) return nullptr;
        // Sparse registration is 5.19; a table of empty slots does the same before it.
        if (io_uring_register_files_sparse(&r->ring, kBatch) < 0) {
            std::array<int, kBatch> empty;
            empty.fill(-1);
            if (io_uring_register_files(&r->ring, empty.data(), kBatch) < 0) return nullptr;
        }
        r->bufs.reset(new char[kBatch * kFirstRead]);
        return r;
    }

    ~Ring() {
        if (abandoned) (void)bufs.release();  // a request still in the kernel may write into it
        if (live) io_uring_queue_exit(&ring);
    }

    // Room for a batch's chains is always there: the ring holds four entries a file and a batch
    // is submitted whole before the next.
    io_uring_sqe& push() { return *io_uring_get_sqe(&ring); }
};

EntryFileReader::EntryFileReader(int dirfd, Mode mode) : dirfd_(dirfd) {
    if (mode == Mode::batched) ring_ = Ring::open();
}

EntryFileReader::~EntryFileReader() = default;

std::optional<std::string_view> EntryFileReader::readPlain(const File& file, bool checkType) {
    ++plainReads_;
    int fd = ::openat(dirfd_, file.name, kOpenFlags | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if ((checkType || file.type != DT_REG) && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return std::nullopt;
    }
    std::size_t size = 0;
    for (;;) {
        if (size == buf_.size()) buf_.resize(std::max<std::size_t>(kFirstRead * 4, buf_.size() * 2));
        ssize_t n = ::read(fd, buf_.data() + size, buf_.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        // A regular file on a local disk comes whole unless it ended: spare the read that would
        // only report the end.
        if (size < buf_.size()) break;
    }
    ::close(fd);
    return std::string_view(buf_.data(), size);
}

void EntryFileReader::read(std::span<const File> files, const Visit& visit) {
    const std::size_t count = std::min(files.size(), kBatch);
    // What the batch read of each file: the size of its first read, or -1 for the plain reader.
    std::array<int, kBatch> got;
    got.fill(-1);
    std::array<bool, kBatch> inBatch{};
    if (ring_) {
        Ring& r = *ring_;
        std::size_t queued = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (files[k].type != DT_REG) continue;  // the plain reader checks what the listing did not tell
            // Hard links: the read and the close run whatever the step before gave, so the slot
            // is always free again at the end of the batch.
            io_uring_sqe& open = r.push();
            // Slots are outside the file table: nothing to close on exec.
            io_uring_prep_openat_direct(&open, dirfd_, files[k].name, kOpenFlags, 0, static_cast<unsigned>(k));
            io_uring_sqe_set_flags(&open, IOSQE_IO_HARDLINK | IOSQE_CQE_SKIP_SUCCESS);
            io_uring_sqe_set_data64(&open, tag(k, opOpen));
            io_uring_sqe& read = r.push();
            io_uring_prep_read(&read, static_cast<int>(k), r.bufs.get() + k * kFirstRead, kFirstRead, 0);
            io_uring_sqe_set_flags(&read, IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK);
            io_uring_sqe_set_data64(&read, tag(k, opRead));
            io_uring_sqe& close = r.push();
            io_uring_prep_close_direct(&close, static_cast<unsigned>(k));
            io_uring_sqe_set_data64(&close, tag(k, opClose));  // its completion ends the chain: the slot is free
            inBatch[k] = true;
            ++queued;
        }
        std::array<bool, kBatch> openFailed{};
        // A chain ends with its close: a slot is reused only once its close completed, not
        // merely its read (the close may still be queued behind it).
        std::size_t closed = 0;
        while (closed < queued) {
            // Every chain still open posts at least its close: wait for that many at once. The
            // entries the kernel has not taken yet go along again.
            const auto wait = static_cast<unsigned>(queued - closed);
            const int n = io_uring_submit_and_wait(&r.ring, wait);
            if (n < 0) {
                if (n == -EINTR) continue;
                break;
            }
            unsigned head = 0;
            unsigned seen = 0;
            io_uring_cqe* cqe = nullptr;
            io_uring_for_each_cqe(&r.ring, head, cqe) {
                ++seen;
                const std::size_t k = static_cast<std::size_t>(cqe->user_data >> 2);
                if (k >= kBatch) continue;
                switch (cqe->user_data & 3) {
                    case opOpen: openFailed[k] = true; break;  // only failures complete
                    case opRead:
                        got[k] = openFailed[k] ? -1 : cqe->res < 0 ? -1 : cqe->res;
                        break;
                    default: ++closed; break;  // failed where the open left the slot empty
                }
            }
            io_uring_cq_advance(&r.ring, seen);
        }
        if (closed < queued) {
            // The ring failed under us: the batch goes to the plain reader, and so do the rest of
            // this reader's batches.
            r.abandoned = true;
            ring_.reset();
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        const File& f = files[k];
        if (got[k] >= 0 && static_cast<std::size_t>(got[k]) < kFirstRead && ring_) {
            visit(k, std::string_view(ring_->bufs.get() + k * kFirstRead, static_cast<std::size_t>(got[k])));
        } else if (f.type == DT_REG || f.type == DT_UNKNOWN) {
            // Not read in the batch, or larger than its first read: read here, and a file the
            // batch met checked again for what it is (it may have been replaced since the listing).
            visit(k, readPlain(f, inBatch[k]));
        } else {
            visit(k, std::nullopt);  // directories, symlinks, FIFOs, sockets, devices
        }
    }
}

}  // namespace tavik::platform
