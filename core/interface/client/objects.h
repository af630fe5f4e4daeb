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
class ImeEngine final : public CoreObject<ImeEngine> {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ ImeEngine
#define TAVIK_NO_PROTOCOL_
#include "core/interface/client/object_methods.inc"
#undef TAVIK_NO_PROTOCOL_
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
class EmojiHints final : public CoreObject<EmojiHints> {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ EmojiHints
#define TAVIK_NO_PROTOCOL_
#include "core/interface/client/object_methods.inc"
#undef TAVIK_NO_PROTOCOL_
#undef TAVIK_OBJECT_
};

// A language's next-word prediction table, opened with predictOpen.
class PredictTable final : public CoreObject<PredictTable> {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ PredictTable
#define TAVIK_NO_PROTOCOL_
#include "core/interface/client/object_methods.inc"
#undef TAVIK_NO_PROTOCOL_
#undef TAVIK_OBJECT_
};

// The Japanese kana composer of a keyboard front end.
class JaComposer final : public CoreObject<JaComposer> {
public:
    using CoreObject::CoreObject;
    template <class T> using Object = d::Object<T>;  // the description's name for the engine argument
#define TAVIK_OBJECT_ JaComposer
#define TAVIK_NO_PROTOCOL_
#include "core/interface/client/object_methods.inc"
#undef TAVIK_NO_PROTOCOL_
#undef TAVIK_OBJECT_
};

// The nine-key pinyin composer of a keyboard front end.
class T9Composer final : public CoreObject<T9Composer> {
public:
    using CoreObject::CoreObject;
    template <class T> using Object = d::Object<T>;  // the description's name for the engine argument
#define TAVIK_OBJECT_ T9Composer
#define TAVIK_NO_PROTOCOL_
#include "core/interface/client/object_methods.inc"
#undef TAVIK_NO_PROTOCOL_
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

}  // namespace tavik::bind
