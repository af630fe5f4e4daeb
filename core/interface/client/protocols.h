// The protocols of the core objects the application holds: abstract interfaces declaring each
// wrapper's operations in slot order, with the wrappers' signatures. Code that takes a protocol
// works with the core object (the wrappers of objects.h implement them) or with a fake in its
// place. An operation that yields a core object yields it as its protocol, shared.
#pragma once

#include <memory>
#include <type_traits>

#include "core/interface/client/bridge.h"

namespace tavik::bind {

class TavikServiceProtocol;
class VoiceSessionProtocol;
class ResponseSinkProtocol;
class VoiceSegmenterProtocol;
class ImeEngineProtocol;
class T9ComposerProtocol;
class JaComposerProtocol;
class EmojiHintsProtocol;
class PredictTableProtocol;

template <class Wrapper> struct ProtocolOf;
template <> struct ProtocolOf<TavikService> { using type = TavikServiceProtocol; };
template <> struct ProtocolOf<VoiceSession> { using type = VoiceSessionProtocol; };
template <> struct ProtocolOf<ResponseSink> { using type = ResponseSinkProtocol; };
template <> struct ProtocolOf<VoiceSegmenter> { using type = VoiceSegmenterProtocol; };
template <> struct ProtocolOf<ImeEngine> { using type = ImeEngineProtocol; };
template <> struct ProtocolOf<T9Composer> { using type = T9ComposerProtocol; };
template <> struct ProtocolOf<JaComposer> { using type = JaComposerProtocol; };
template <> struct ProtocolOf<EmojiHints> { using type = EmojiHintsProtocol; };
template <> struct ProtocolOf<PredictTable> { using type = PredictTableProtocol; };

// What a protocol operation gives for the described result type T.
template <class T> struct ProtocolValueOf { using type = ResultType<T>; };
template <class T> struct ProtocolValueOf<d::Object<T>> { using type = std::shared_ptr<typename ProtocolOf<T>::type>; };

// The value an item's operation gives on success.
template <class Item>
using ProtocolValue = typename ProtocolValueOf<typename Item::Result::Type>::type;

// The result of an item's operation: the value itself when the operation declares no error,
// else a Result whose error is the declared error or a BridgeError.
template <class Item>
using ProtocolResult = std::conditional_t<std::is_same_v<typename Item::Error, d::NoError>, ProtocolValue<Item>,
                                          base::Result<ProtocolValue<Item>, CallError<typename Item::Error>>>;

// A wrapper's result as its protocol gives it: a core object made by the call, wrapped and shared.
template <class Item, class Call>
ProtocolResult<Item> asProtocolResult(Call&& call) {
    using R = typename Item::Result::Type;
    if constexpr (d::IsObject<R>::value) {
        static_assert(std::is_same_v<typename Item::Error, d::NoError>, "an object result with an error");
        return std::make_shared<ResultType<R>>(call());
    } else {
        return call();
    }
}

// Protocols are held through pointers and references; an implementation may move.
class ProtocolBase {
public:
    virtual ~ProtocolBase() = default;

    // The description's names for object and callback arguments, as the expanded methods spell them.
    template <class T> using Object = d::Object<T>;
    template <class I> using Callback = d::Callback<I>;

protected:
    ProtocolBase() = default;
    ProtocolBase(const ProtocolBase&) = default;
    ProtocolBase& operator=(const ProtocolBase&) = default;
};

// The cloud-service client: one method per core operation (see TavikService in objects.h).
class TavikServiceProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ TavikService
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// One segmented dictation: segments in, then finish or cancel.
class VoiceSessionProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ VoiceSession
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// The receiver of one streamed response: start with the status, then push each body piece; a
// true push means no more is needed.
class ResponseSinkProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ ResponseSink
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// The pause detector of one recording.
class VoiceSegmenterProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ VoiceSegmenter
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// The keyboard input engine: keys, candidates, schemas and the user dictionary.
class ImeEngineProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ ImeEngine
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// The nine-key pinyin composer. Operations that convert take the engine to convert with, as the
// core's wrapper (a composer holds no engine between calls).
class T9ComposerProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ T9Composer
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// The Japanese kana composer; converting operations take the engine as the nine-key one's do.
class JaComposerProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ JaComposer
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// A language's emoji-hint table.
class EmojiHintsProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ EmojiHints
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

// A language's next-word prediction table.
class PredictTableProtocol : public ProtocolBase {
public:
#define TAVIK_OBJECT_ PredictTable
#include "core/interface/client/protocol_methods.inc"
#undef TAVIK_OBJECT_
};

}  // namespace tavik::bind
