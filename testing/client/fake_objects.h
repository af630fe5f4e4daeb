// Fakes of the core objects the application holds, behind their protocols: a service and the
// keyboard objects (engine, composers, tables) whose every operation answers through a handler
// the test sets (or a default-made value), a voice session, a pause detector and a response sink.
// Any thread may call them; handlers are set before the fake is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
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

// The names of the operations a fake was asked, in order; any thread may note.
class FakeCallLog {
public:
    std::vector<std::string> calls() const;

protected:
    void note(const char* operation) const;

private:
    mutable std::mutex callsMutex_;
    mutable std::vector<std::string> calls_;
};

// A default-made answer of an item's operation: nothing, or a default-made value (in a success
// when the operation declares an error).
template <class Item>
ProtocolResult<Item> defaultAnswer() {
    using V = ProtocolValue<Item>;
    if constexpr (std::is_void_v<ProtocolResult<Item>>) return;
    else if constexpr (std::is_void_v<V>) return ProtocolResult<Item>();
    else return ProtocolResult<Item>(V{});
}

// The cloud-service client with no service behind it. Every operation notes its name, then runs
// the handler of the same name in `handlers` or, without one, answers a default-made value
// (voiceSession: a new FakeVoiceSession, also kept in sessions()).
class FakeTavikService final : public TavikServiceProtocol, public FakeCallLog {
public:
#define TAVIK_OBJECT_ TavikService
#include "testing/client/fake_operations.inc"
#undef TAVIK_OBJECT_

    // The sessions the default voiceSession made, in order.
    std::vector<std::shared_ptr<FakeVoiceSession>> sessions() const;

private:
    std::shared_ptr<FakeVoiceSession> newSession() const;

    template <class Item>
    ProtocolResult<Item> answerByDefault() const {
        if constexpr (std::is_same_v<ProtocolValue<Item>, std::shared_ptr<VoiceSessionProtocol>>) return newSession();
        else return defaultAnswer<Item>();
    }

    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<FakeVoiceSession>> sessions_;
};

// The keyboard objects with no core behind them, for keyboard front ends: every operation notes
// its name, then runs the handler of the same name in `handlers` or, without one, answers a
// default-made value (a step not handled, an empty list, 0, false).
class FakeImeEngine final : public ImeEngineProtocol, public FakeCallLog {
public:
#define TAVIK_OBJECT_ ImeEngine
#include "testing/client/fake_operations.inc"
#undef TAVIK_OBJECT_

private:
    template <class Item>
    ProtocolResult<Item> answerByDefault() const {
        return defaultAnswer<Item>();
    }
};

class FakeT9Composer final : public T9ComposerProtocol, public FakeCallLog {
public:
#define TAVIK_OBJECT_ T9Composer
#include "testing/client/fake_operations.inc"
#undef TAVIK_OBJECT_

private:
    template <class Item>
    ProtocolResult<Item> answerByDefault() const {
        return defaultAnswer<Item>();
    }
};

class FakeJaComposer final : public JaComposerProtocol, public FakeCallLog {
public:
#define TAVIK_OBJECT_ JaComposer
#include "testing/client/fake_operations.inc"
#undef TAVIK_OBJECT_

private:
    template <class Item>
    ProtocolResult<Item> answerByDefault() const {
        return defaultAnswer<Item>();
    }
};

class FakeEmojiHints final : public EmojiHintsProtocol, public FakeCallLog {
public:
#define TAVIK_OBJECT_ EmojiHints
#include "testing/client/fake_operations.inc"
#undef TAVIK_OBJECT_

private:
    template <class Item>
    ProtocolResult<Item> answerByDefault() const {
        return defaultAnswer<Item>();
    }
};

class FakePredictTable final : public PredictTableProtocol, public FakeCallLog {
public:
#define TAVIK_OBJECT_ PredictTable
#include "testing/client/fake_operations.inc"
#undef TAVIK_OBJECT_

private:
    template <class Item>
    ProtocolResult<Item> answerByDefault() const {
        return defaultAnswer<Item>();
    }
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
