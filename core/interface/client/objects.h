// The application's wrappers of the core's objects. Each is a shell over CoreObject whose methods
// are expanded from the interface description and implement the object's protocol.
#pragma once

#include "core/interface/client/bridge.h"
#include "core/interface/client/callback_tables.h"  // callback arguments go into the handle maps
#include "core/interface/client/core_object.h"
#include "core/interface/client/protocols.h"

namespace tavik::bind {

// The keyboard input engine: one per process, shared by every handle that start gives out; the
// last handle to go shuts the external engine down.
class ImeEngine final : public CoreObject<ImeEngine>, public ImeEngineProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ ImeEngine
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// One segmented dictation, made by TavikService::voiceSession: segments in (uploaded by the core
// on threads of its own), then finish or cancel. While it lives, the core session holds its
// service, also after the application dropped the service's wrapper.
class VoiceSession final : public CoreObject<VoiceSession>, public VoiceSessionProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ VoiceSession
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// The core's cloud-service client: one per process. Build it with create(config, transport,
// store) after configureCore(settings) has handed the core the service's addresses (a service
// takes the settings in force when it is built). Methods whose operation can fail return a
// Result whose error is the ServiceError or a BridgeError; the others end the process on any
// failure of the boundary.
class TavikService final : public CoreObject<TavikService>, public TavikServiceProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ TavikService
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// The receiver of one streamed response: the transport's streaming send gets one per request.
class ResponseSink final : public CoreObject<ResponseSink>, public ResponseSinkProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ ResponseSink
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// A language's emoji-hint table, opened with emojiHintsOpen.
class EmojiHints final : public CoreObject<EmojiHints>, public EmojiHintsProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ EmojiHints
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// A language's next-word prediction table, opened with predictOpen.
class PredictTable final : public CoreObject<PredictTable>, public PredictTableProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ PredictTable
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// The Japanese kana composer of a keyboard front end.
class JaComposer final : public CoreObject<JaComposer>, public JaComposerProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ JaComposer
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// The nine-key pinyin composer of a keyboard front end.
class T9Composer final : public CoreObject<T9Composer>, public T9ComposerProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ T9Composer
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// The pause detector of one recording: levels in, cut positions out.
class VoiceSegmenter final : public CoreObject<VoiceSegmenter>, public VoiceSegmenterProtocol {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ VoiceSegmenter
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// The keyboard objects' handles as values: FromHandle wraps a handle from the core and owns the
// reference that came with it (no clone); ToHandle is a new reference (cloneHandle) for the core
// to take, the wrapper keeping its own.
inline ImeEngine imeEngineFromHandle(std::uint64_t handle) { return ImeEngine(ImeEngine::UnsafeFromHandle{}, handle); }
inline std::uint64_t imeEngineToHandle(const ImeEngine& engine) { return engine.cloneHandle(); }
inline T9Composer t9ComposerFromHandle(std::uint64_t handle) { return T9Composer(T9Composer::UnsafeFromHandle{}, handle); }
inline std::uint64_t t9ComposerToHandle(const T9Composer& composer) { return composer.cloneHandle(); }
inline JaComposer jaComposerFromHandle(std::uint64_t handle) { return JaComposer(JaComposer::UnsafeFromHandle{}, handle); }
inline std::uint64_t jaComposerToHandle(const JaComposer& composer) { return composer.cloneHandle(); }
inline EmojiHints emojiHintsFromHandle(std::uint64_t handle) { return EmojiHints(EmojiHints::UnsafeFromHandle{}, handle); }
inline std::uint64_t emojiHintsToHandle(const EmojiHints& table) { return table.cloneHandle(); }
inline PredictTable predictTableFromHandle(std::uint64_t handle) { return PredictTable(PredictTable::UnsafeFromHandle{}, handle); }
inline std::uint64_t predictTableToHandle(const PredictTable& table) { return table.cloneHandle(); }

}  // namespace tavik::bind
