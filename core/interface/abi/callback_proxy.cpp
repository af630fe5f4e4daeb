/*
 * Lets the core use objects from the other side of the C ABI as ordinary C++ interfaces. The
 * exported init functions store one function table per interface in a process-wide atomic pointer.
 * make_callback_proxy wraps a numeric handle in a proxy, whose methods forward the handle and
 * their arguments through call_slot. The tables are shared by the whole process, while a proxy
 * holds nothing but its handle. A table therefore has to be registered before its interface is
 * called.
 */
#include "core/interface/abi/callback_proxy.h"

#include "base/utf8.h"

namespace tavik::core::abi {

// Null until the matching init function runs. The initialisation is constant, so it cannot
// overwrite a table registered during another file's static initialisation.
std::atomic<const TavikHttpTransportTable*> TableOf<HttpTransport>::registered{nullptr};
std::atomic<const TavikSessionStoreTable*> TableOf<SessionStore>::registered{nullptr};
std::atomic<const TavikTranscriptListenerTable*> TableOf<TranscriptListener>::registered{nullptr};
std::atomic<const TavikVoiceSegmentListenerTable*> TableOf<VoiceSegmentListener>::registered{nullptr};

namespace detail {

void callback_failure(std::string_view reason) { core_fatal(reason); }

// The message of a failed callback, released after reading. Repaired: it is only ever shown.
std::string status_text(const CallStatus& status) {
    // Takes over the buffer although the status is const. The status still holds the same pointer
    // afterwards, so this may run just once per status.
    OwnedBuffer owned(status.errorBuffer);
    // A view into owned, which must stay alive until the repaired string has been built.
    const auto bytes = owned.bytes();
    return base::repair_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace detail

namespace {

// The template argument names the slot at compile time. Transport failures come back as a
// TransportError in the result.
class HttpTransportProxy final : public HttpTransport {
public:
    explicit HttpTransportProxy(std::uint64_t handle) : handle_(handle) {}
    base::Result<HttpResponse, TransportError> send(const HttpRequest& request) override {
        return call_slot<item::httptransport_send>(handle_.get(), request);
    }
    base::Result<void, TransportError> send_streaming(const HttpRequest& request,
                                                      std::shared_ptr<ResponseSink> sink) override {
        // The reference is moved on, so the proxy keeps no share in the sink once the call is
        // made.
        return call_slot<item::httptransport_send_streaming>(handle_.get(), request, std::move(sink));
    }
    void sleep_ms(std::uint64_t ms) override { call_slot<item::httptransport_sleep_ms>(handle_.get(), ms); }

private:
    CallbackHandle<HttpTransport> handle_;
};

// Caches nothing: tokens, clock, time zone and the AI permission are asked for again on each call,
// so two calls may get different answers.
class SessionStoreProxy final : public SessionStore {
public:
    explicit SessionStoreProxy(std::uint64_t handle) : handle_(handle) {}
    std::optional<SessionTokens> load() override { return call_slot<item::sessionstore_load>(handle_.get()); }
    void save(const SessionTokens& tokens) override { call_slot<item::sessionstore_save>(handle_.get(), tokens); }
    void clear() override { call_slot<item::sessionstore_clear>(handle_.get()); }
    void notify() override { call_slot<item::sessionstore_notify>(handle_.get()); }
    std::int64_t now_ms() override { return call_slot<item::sessionstore_now_ms>(handle_.get()); }
    bool ai_processing_allowed(const std::string& user_id) override {
        return call_slot<item::sessionstore_ai_processing_allowed>(handle_.get(), user_id);
    }
    std::string time_zone() override { return call_slot<item::sessionstore_time_zone>(handle_.get()); }

private:
    CallbackHandle<SessionStore> handle_;
};

// Listener calls return nothing, so the core gets no error value from them to act on.
class TranscriptListenerProxy final : public TranscriptListener {
public:
    explicit TranscriptListenerProxy(std::uint64_t handle) : handle_(handle) {}
    void on_transcript(const std::string& text) override {
        call_slot<item::transcriptlistener_on_transcript>(handle_.get(), text);
    }

private:
    CallbackHandle<TranscriptListener> handle_;
};

class VoiceSegmentListenerProxy final : public VoiceSegmentListener {
public:
    explicit VoiceSegmentListenerProxy(std::uint64_t handle) : handle_(handle) {}
    void on_stopped() override { call_slot<item::voicesegmentlistener_on_stopped>(handle_.get()); }

private:
    CallbackHandle<VoiceSegmentListener> handle_;
};

}  // namespace

// The proxy classes are local to this file, so these specialisations are how other code obtains
// one. An interface without a specialisation has no proxy here.
template <>
std::shared_ptr<HttpTransport> make_callback_proxy<HttpTransport>(std::uint64_t handle) {
    // Calling this twice with one handle gives two separate proxies, each with its own
    // CallbackHandle for that number.
    return std::make_shared<HttpTransportProxy>(handle);
}
template <>
std::shared_ptr<SessionStore> make_callback_proxy<SessionStore>(std::uint64_t handle) {
    return std::make_shared<SessionStoreProxy>(handle);
}
template <>
std::shared_ptr<TranscriptListener> make_callback_proxy<TranscriptListener>(std::uint64_t handle) {
    return std::make_shared<TranscriptListenerProxy>(handle);
}
template <>
std::shared_ptr<VoiceSegmentListener> make_callback_proxy<VoiceSegmentListener>(std::uint64_t handle) {
    return std::make_shared<VoiceSegmentListenerProxy>(handle);
}

}  // namespace tavik::core::abi

extern "C" {

// Stores the pointer, not a copy, so the table must outlive every call made through it. Release
// order lets a thread that loads the pointer with acquire see the filled-in table. A later
// registration replaces the earlier one.
TAVIK_EXPORT void tavik_init_callback_vtable_httptransport(const TavikHttpTransportTable* table) {
    tavik::core::abi::TableOf<tavik::core::HttpTransport>::registered.store(table, std::memory_order_release);
}
TAVIK_EXPORT void tavik_init_callback_vtable_sessionstore(const TavikSessionStoreTable* table) {
    tavik::core::abi::TableOf<tavik::core::SessionStore>::registered.store(table, std::memory_order_release);
}
TAVIK_EXPORT void tavik_init_callback_vtable_transcriptlistener(const TavikTranscriptListenerTable* table) {
    tavik::core::abi::TableOf<tavik::core::TranscriptListener>::registered.store(table, std::memory_order_release);
}
TAVIK_EXPORT void tavik_init_callback_vtable_voicesegmentlistener(const TavikVoiceSegmentListenerTable* table) {
    tavik::core::abi::TableOf<tavik::core::VoiceSegmentListener>::registered.store(table, std::memory_order_release);
}

}  // extern "C"
