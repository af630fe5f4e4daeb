// Every open, read and close of a small file costs a trip into the kernel; for thousands of
// history entries those trips, not the reading, were most of the load. A batch of files goes in
// one io_uring submission as chains of open (into a registered slot) -> read -> close.
#include "platform/history/entry_file_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace tavik::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;

enum Op : std::uint64_t { opOpen = 0, opRead = 1, opClose = 2 };

std::uint64_t tag(std::size_t k, Op op) { return (static_cast<std::uint64_t>(k) << 2) | op; }

}  // namespace

struct EntryFileReader::Ring {
    int fd = -1;
    void* rings = MAP_FAILED;
    std::size_t ringsSize = 0;
    io_uring_sqe* sqes = static_cast<io_uring_sqe*>(MAP_FAILED);
    std::size_t sqesSize = 0;
    unsigned* sqTail = nullptr;
    unsigned sqMask = 0;
    unsigned* sqArray = nullptr;
    unsigned* cqHead = nullptr;
    unsigned* cqTail = nullptr;
    unsigned cqMask = 0;
    io_uring_cqe* cqes = nullptr;
    std::unique_ptr<char[]> bufs;  // kBatch first reads of kFirstRead bytes
    bool abandoned = false;        // given up with requests that may still write into bufs

    // A ring for one batch of chains, or nullptr where the kernel does not offer what it needs.
    static std::unique_ptr<Ring> open() {
        io_uring_params p{};
        p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int fd = static_cast<int>(::syscall(SYS_io_uring_setup, kBatch * 4, &p));
        if (fd < 0 && errno == EINVAL) {  // kernels before 6.1
            p = {};
            fd = static_cast<int>(::syscall(SYS_io_uring_setup, kBatch * 4, &p));
        }
        if (fd < 0) return nullptr;
        auto r = std::make_unique<Ring>();
        r->fd = fd;
        // Skipped completions come with open/close into registered slots (5.15 and 5.17).
        if (!(p.features & IORING_FEAT_CQE_SKIP) || !(p.features & IORING_FEAT_SINGLE_MMAP)) return nullptr;
        r->ringsSize = std::max<std::size_t>(p.sq_off.array + p.sq_entries * sizeof(unsigned),
                                             p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe));
        r->rings = ::mmap(nullptr, r->ringsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                          IORING_OFF_SQ_RING);
        if (r->rings == MAP_FAILED) return nullptr;
        r->sqesSize = p.sq_entries * sizeof(io_uring_sqe);
        void* sqes = ::mmap(nullptr, r->sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
        if (sqes == MAP_FAILED) return nullptr;
        r->sqes = static_cast<io_uring_sqe*>(sqes);
        char* base = static_cast<char*>(r->rings);
        r->sqTail = reinterpret_cast<unsigned*>(base + p.sq_off.tail);
        r->sqMask = *reinterpret_cast<unsigned*>(base + p.sq_off.ring_mask);
        r->sqArray = reinterpret_cast<unsigned*>(base + p.sq_off.array);
        r->cqHead = reinterpret_cast<unsigned*>(base + p.cq_off.head);
        r->cqTail = reinterpret_cast<unsigned*>(base + p.cq_off.tail);
        r->cqMask = *reinterpret_cast<unsigned*>(base + p.cq_off.ring_mask);
        r->cqes = reinterpret_cast<io_uring_cqe*>(base + p.cq_off.cqes);
        std::array<int, kBatch> empty;
        empty.fill(-1);
        if (::syscall(SYS_io_uring_register, fd, IORING_REGISTER_FILES, empty.data(), kBatch) != 0) return nullptr;
        r->bufs.reset(new char[kBatch * kFirstRead]);
        return r;
    }

    ~Ring() {
        if (abandoned) (void)bufs.release();  // a request still in the kernel may write into it
        if (sqes != MAP_FAILED) ::munmap(sqes, sqesSize);
        if (rings != MAP_FAILED) ::munmap(rings, ringsSize);
        if (fd >= 0) ::close(fd);
    }

    io_uring_sqe& push(unsigned& tail) {
        const unsigned i = tail++ & sqMask;
        sqArray[i] = i;
        io_uring_sqe& sqe = sqes[i];
        sqe = io_uring_sqe{};
        return sqe;
    }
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
        unsigned tail = *r.sqTail;
        std::size_t queued = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (files[k].type != DT_REG) continue;  // the plain reader checks what the listing did not tell
            // Hard links: the read and the close run whatever the step before gave, so the slot
            // is always free again at the end of the batch.
            io_uring_sqe& open = r.push(tail);
            open.opcode = IORING_OP_OPENAT;
            open.fd = dirfd_;
            open.addr = reinterpret_cast<std::uintptr_t>(files[k].name);
            open.open_flags = kOpenFlags;  // slots are outside the file table: nothing to close on exec
            open.file_index = static_cast<std::uint32_t>(k + 1);
            open.flags = IOSQE_IO_HARDLINK | IOSQE_CQE_SKIP_SUCCESS;
            open.user_data = tag(k, opOpen);
            io_uring_sqe& read = r.push(tail);
            read.opcode = IORING_OP_READ;
            read.fd = static_cast<std::int32_t>(k);
            read.flags = IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            read.addr = reinterpret_cast<std::uintptr_t>(r.bufs.get() + k * kFirstRead);
            read.len = kFirstRead;
            read.user_data = tag(k, opRead);
            io_uring_sqe& close = r.push(tail);
            close.opcode = IORING_OP_CLOSE;
            close.file_index = static_cast<std::uint32_t>(k + 1);
            close.user_data = tag(k, opClose);  // its completion ends the chain: the slot is free
            inBatch[k] = true;
            ++queued;
        }
        std::atomic_ref<unsigned>(*r.sqTail).store(tail, std::memory_order_release);
        std::array<bool, kBatch> openFailed{};
        unsigned toSubmit = static_cast<unsigned>(queued * 3);
        // A chain ends with its close: a slot is reused only once its close completed, not
        // merely its read (the close may still be queued behind it).
        std::size_t closed = 0;
        while (closed < queued) {
            // Every chain still open posts at least its close: wait for that many at once.
            const auto wait = static_cast<unsigned>(queued - closed);
            long n = ::syscall(SYS_io_uring_enter, r.fd, toSubmit, wait, IORING_ENTER_GETEVENTS, nullptr, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            toSubmit -= std::min<unsigned>(toSubmit, static_cast<unsigned>(n));
            unsigned head = *r.cqHead;
            const unsigned end = std::atomic_ref<unsigned>(*r.cqTail).load(std::memory_order_acquire);
            for (; head != end; ++head) {
                const io_uring_cqe& cqe = r.cqes[head & r.cqMask];
                const std::size_t k = static_cast<std::size_t>(cqe.user_data >> 2);
                if (k >= kBatch) continue;
                switch (cqe.user_data & 3) {
                    case opOpen: openFailed[k] = true; break;  // only failures complete
                    case opRead:
                        got[k] = openFailed[k] ? -1 : cqe.res < 0 ? -1 : cqe.res;
                        break;
                    default: ++closed; break;  // failed where the open left the slot empty
                }
            }
            std::atomic_ref<unsigned>(*r.cqHead).store(head, std::memory_order_release);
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
