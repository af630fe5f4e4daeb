// Fake session store, optionally in a fork-shared mapping.
#include "testing/service/fake_session_store.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bytes.h"

namespace tavik::testing {

using core::SessionTokens;

// Plain bytes only: the same layout is read by every forked process.
struct FakeSessionStore::Shared {
    // Guards every field below. It lies inside the block so that, in a mapping, forked processes
    // lock the same mutex.
    pthread_mutex_t mutex;
    bool present;
    // Bytes of tokens in use; meaningful only while present is true, since clearing leaves the old
    // bytes and length behind.
    std::uint32_t length;
    char tokens[16384];  // the tokens, length-prefixed fields
    int saves;
    int clears;
    int notifies;
};

namespace {

// Writes the length first, so a value may hold any byte, including NUL, and an empty one still
// takes its place: "r1" becomes a 4-byte 2 followed by two bytes.
void put_field(std::string& out, const std::string& s) {
    base::append_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// The field order is the format: decode() reads by position, so a change here needs the same
// change there. Besides the text, a session takes 29 bytes: five 4-byte lengths, 8 for the expiry
// and 1 for the issuer.
std::string encode(const SessionTokens& t) {
    std::string out;
    put_field(out, t.refresh_token);
    put_field(out, t.access_token);
    base::append_i64(out, t.expires_at_ms);
    put_field(out, t.user_id);
    put_field(out, t.session_id);
    put_field(out, t.email);
    base::append_u8(out, t.issuer == core::SessionIssuer::Native ? 2 : 1);
    return out;
}

// Missing data gives defaults instead of an error: empty strings, expiry 0, and OAuth for an
// issuer byte that is absent or not 2.
SessionTokens decode(std::string_view bytes) {
    base::ByteReader r(bytes);
    auto field = [&] {
        auto n = r.read_u32();
        auto s = r.read_span(n.value_or(0));
        return s ? std::string(base::as_text(*s)) : std::string();
    };
    SessionTokens t;
    t.refresh_token = field();
    t.access_token = field();
    t.expires_at_ms = r.read_i64().value_or(0);
    t.user_id = field();
    t.session_id = field();
    t.email = field();
    t.issuer = r.read_u8().value_or(1) == 2 ? core::SessionIssuer::Native : core::SessionIssuer::OAuth;
    return t;
}

// Holds the mutex for a scope. The mutex is not set up as recursive, so a method holding a Locked
// must not call another that locks the same state.
class Locked {
public:
    explicit Locked(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~Locked() { pthread_mutex_unlock(m_); }

private:
    pthread_mutex_t* m_;
};

}  // namespace

FakeSessionStore::FakeSessionStore(std::shared_ptr<VirtualTime> time)
    : FakeSessionStore(std::move(time), nullptr, false) {}

FakeSessionStore::FakeSessionStore(std::shared_ptr<VirtualTime> time, Shared* shared, bool mapped)
    : time_(std::move(time)), state_(shared), mapped_(mapped) {
    if (!state_) {
        // Zeroed memory already means no session and all counters at 0; only the mutex needs its
        // own initialisation.
        state_ = static_cast<Shared*>(std::calloc(1, sizeof(Shared)));
        pthread_mutex_init(&state_->mutex, nullptr);
    }
}

// Must run before fork(): an anonymous shared mapping reaches other processes only by inheritance.
// The mutex needs PTHREAD_PROCESS_SHARED to work between them, which the default attributes do not
// give.
std::shared_ptr<FakeSessionStore> FakeSessionStore::shared(std::shared_ptr<VirtualTime> time) {
    void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    auto* s = static_cast<Shared*>(std::memset(p, 0, sizeof(Shared)));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&s->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return std::shared_ptr<FakeSessionStore>(new FakeSessionStore(std::move(time), s, true));
}

FakeSessionStore::~FakeSessionStore() {
    // Unmapping affects this process alone. The mutex in a mapping is not destroyed, because other
    // processes may still be using it; a private one has no other users.
    if (mapped_) {
        ::munmap(state_, sizeof(Shared));
    } else {
        pthread_mutex_destroy(&state_->mutex);
        std::free(state_);
    }
}

std::optional<SessionTokens> FakeSessionStore::load() {
    Locked lock(&state_->mutex);
    if (!state_->present) return std::nullopt;
    // decode() copies the fields out of the shared bytes, and the result is built before lock is
    // released, so no view of the block leaves this method.
    return decode(std::string_view(state_->tokens, state_->length));
}

void FakeSessionStore::put(std::optional<SessionTokens> tokens) {
    Locked lock(&state_->mutex);
    state_->present = tokens.has_value();
    if (!tokens) return;
    std::string bytes = encode(*tokens);
    // Text of up to 16355 bytes in all fits beside the 29 fixed ones; a larger session ends the
    // test process instead of being cut short.
    if (bytes.size() > sizeof(state_->tokens)) std::abort();
    std::memcpy(state_->tokens, bytes.data(), bytes.size());
    state_->length = static_cast<std::uint32_t>(bytes.size());
}

void FakeSessionStore::save(const SessionTokens& tokens) {
    // put() takes and releases the mutex itself, so the counter is locked separately afterwards.
    // Another process may briefly see the new session with the old count.
    put(tokens);
    Locked lock(&state_->mutex);
    ++state_->saves;
}

void FakeSessionStore::clear() {
    put(std::nullopt);
    Locked lock(&state_->mutex);
    ++state_->clears;
}

void FakeSessionStore::notify() {
    Locked lock(&state_->mutex);
    ++state_->notifies;
}

bool FakeSessionStore::ai_processing_allowed(const std::string& user_id) {
    // The answers live in this object, not in Shared, so forked processes do not see each other's
    // changes or question counts. A user without an answer counts as not allowed, and that
    // question is counted too.
    std::lock_guard lock(ai_mutex_);
    ++ai_questions_;
    auto it = ai_allowed_.find(user_id);
    return it != ai_allowed_.end() && it->second;
}

void FakeSessionStore::set_ai_allowed(const std::string& user_id, bool allowed) {
    std::lock_guard lock(ai_mutex_);
    ai_allowed_[user_id] = allowed;
}

int FakeSessionStore::saves() const {
    Locked lock(&state_->mutex);
    return state_->saves;
}
int FakeSessionStore::clears() const {
    Locked lock(&state_->mutex);
    return state_->clears;
}
int FakeSessionStore::notifies() const {
    Locked lock(&state_->mutex);
    return state_->notifies;
}
int FakeSessionStore::ai_questions() const {
    std::lock_guard lock(ai_mutex_);
    return ai_questions_;
}

}  // namespace tavik::testing
