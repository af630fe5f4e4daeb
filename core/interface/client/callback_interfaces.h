// The callback interfaces the application implements for the core: its HTTP transport, its
// session store and its two listeners. The core holds them through the handle maps of
// callback_tables.h; any thread may call them, also several calls at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "core/interface/client/records.h"

namespace tavik::bind {

class ResponseSinkProtocol;

// A failure other than the declared error, known by its description; it reaches the core as an
// unexpected failure (for the transport: TransportError::Failed carrying the text).
struct OtherFailure {
    std::string description;
    bool operator==(const OtherFailure&) const = default;
};

// What a callback method that declares the error E may fail with.
template <class E>
using CallbackFailure = std::variant<E, OtherFailure>;

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual base::Result<HttpResponse, CallbackFailure<TransportError>> send(const HttpRequest& request) = 0;
    // Feeds the response into `sink` (start, then push per body piece) before returning; the
    // transport may keep the sink while it streams.
    virtual base::Result<void, CallbackFailure<TransportError>> sendStreaming(
        const HttpRequest& request, std::shared_ptr<ResponseSinkProtocol> sink) = 0;
    virtual void sleepMs(std::uint64_t ms) = 0;
};

class SessionStore {
public:
    virtual ~SessionStore() = default;
    virtual std::optional<SessionTokens> load() = 0;
    virtual void save(const SessionTokens& tokens) = 0;
    virtual void clear() = 0;
    virtual void notify() = 0;
    virtual std::int64_t nowMs() = 0;
    virtual bool aiProcessingAllowed(const std::string& userId) = 0;
    virtual std::string timeZone() = 0;
};

class TranscriptListener {
public:
    virtual ~TranscriptListener() = default;
    virtual void onTranscript(const std::string& text) = 0;
};

class VoiceSegmentListener {
public:
    virtual ~VoiceSegmentListener() = default;
    virtual void onStopped() = 0;
};

}  // namespace tavik::bind
