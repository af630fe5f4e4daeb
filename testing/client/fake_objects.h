// Fakes of the core objects the application holds, behind their protocols: a service whose every
// operation answers through a handler the test sets (or a default-made value), a voice session,
// a pause detector and a response sink. Any thread may call them; handlers are set before the
// fake is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/interface/client/callback_interfaces.h"
#include "core/interface/client/protocols.h"

namespace tavik::bind::fakes {

// A segmented dictation that keeps what it is given. Segments get sequence numbers from 0 until
// the session is finished or cancelled, or holds 64 of them.
class FakeVoiceSession final : public VoiceSessionProtocol {
public:
    using FinishAnswer = ProtocolResult<item::voicesession_finish>;
    // What finish answers (unset: a default-made result).
    std::function<FinishAnswer(const TranscribeRequest& whole, const std::optional<VoiceSegmentAudio>& tail,
                               std::shared_ptr<TranscriptListener> listener)>
        onFinish;
    // What report gives (unset: one "pending" entry per segment).
    std::function<VoiceSessionReport()> onReport;

    void cancel() const override;
    FinishAnswer finish(const TranscribeRequest& whole, const std::optional<VoiceSegmentAudio>& tail,
                        std::shared_ptr<TranscriptListener> listener) const override;
    VoiceSessionReport report() const override;
    std::optional<std::uint32_t> submitSegment(const VoiceSegmentAudio& segment) const override;

    std::vector<VoiceSegmentAudio> segments() const;
    int cancels() const;
    int finishes() const;

private:
    mutable std::mutex mutex_;
    mutable std::vector<VoiceSegmentAudio> segments_;
    mutable int cancels_ = 0;
    mutable int finishes_ = 0;
};

// The cloud-service client with no service behind it. Every operation notes its name, then runs
// the handler of the same name in `handlers` or, without one, answers a default-made value
// (voiceSession: a new FakeVoiceSession, also kept in sessions()).
class FakeTavikService final : public TavikServiceProtocol {
public:
    struct Handlers {
#define TAVIK_PARAM_TYPE(t) ParamType<t>
#define RET(k, t) t
#define NOTHING void
#define ERR(t) t
#define NOERR
#define P(n, k, t) (n, k, t)
#define OBJECT(...)
#define FREE(...)
#define CALLBACK(...)
#define CONSTRUCTOR(...)
#define METHOD(O, o, name, app, R, E, PARAMS)                                                              \
    TAVIK_WHEN(TAVIK_SAME(O, TavikService),                                                                \
               std::function<ProtocolResult<item::o##_##name>(TAVIK_CXX_PARAMS(TAVIK_ID PARAMS))> app;)
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
    };
    Handlers handlers;

#define RET(k, t) t
#define NOTHING void
#define ERR(t) t
#define NOERR
#define P(n, k, t) (n, k, t)
#define OBJECT(...)
#define FREE(...)
#define CALLBACK(...)
#define CONSTRUCTOR(...)
#define METHOD(O, o, name, app, R, E, PARAMS)                                                              \
    TAVIK_WHEN(TAVIK_SAME(O, TavikService),                                                                \
               ProtocolResult<item::o##_##name> app(TAVIK_CXX_PARAMS(TAVIK_ID PARAMS)) const override {    \
                   note(#app);                                                                             \
                   if (handlers.app) return std::invoke(handlers.app TAVIK_ARG_NAMES(TAVIK_ID PARAMS));     \
                   return answerByDefault<item::o##_##name>();                                             \
               })
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
#undef TAVIK_PARAM_TYPE

    // The names of the operations called so far, in order.
    std::vector<std::string> calls() const;
    // The sessions the default voiceSession made, in order.
    std::vector<std::shared_ptr<FakeVoiceSession>> sessions() const;

private:
    void note(const char* operation) const;
    std::shared_ptr<FakeVoiceSession> newSession() const;

    template <class Item>
    ProtocolResult<Item> answerByDefault() const {
        using V = ProtocolValue<Item>;
        if constexpr (std::is_same_v<V, std::shared_ptr<VoiceSessionProtocol>>) return newSession();
        else if constexpr (std::is_void_v<ProtocolResult<Item>>) return;
        else if constexpr (std::is_void_v<V>) return ProtocolResult<Item>();
        else return ProtocolResult<Item>(V{});
    }

    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
    mutable std::vector<std::shared_ptr<FakeVoiceSession>> sessions_;
};

// A pause detector that cuts where the test says: `onPush` answers each push (unset: no cut).
class FakeVoiceSegmenter final : public VoiceSegmenterProtocol {
public:
    std::function<std::optional<std::uint64_t>(const std::vector<float>& levels)> onPush;
    bool worthSending = true;

    std::optional<std::uint64_t> push(const std::vector<float>& levelsDb) const override;
    bool tailWorthSending() const override { return worthSending; }

    // Every level pushed so far, in order.
    std::vector<float> levels() const;

private:
    mutable std::mutex mutex_;
    mutable std::vector<float> levels_;
};

// A response receiver that keeps the status and the body; push answers true once `doneWhen`
// holds for the body so far (unset: never).
class FakeResponseSink final : public ResponseSinkProtocol {
public:
    std::function<bool(const Bytes& body)> doneWhen;

    bool push(const Bytes& bytes) const override;
    void start(std::uint16_t status) const override;

    std::optional<std::uint16_t> status() const;
    Bytes body() const;

private:
    mutable std::mutex mutex_;
    mutable std::optional<std::uint16_t> status_;
    mutable Bytes body_;
};

}  // namespace tavik::bind::fakes
