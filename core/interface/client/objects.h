// The application's wrappers of the core's objects. Each is a shell over CoreObject whose methods
// are expanded from the interface description.
#pragma once

#include "core/interface/client/bridge.h"
#include "core/interface/client/core_object.h"

namespace tavik::bind {

// The receiver of one streamed response: the transport's streaming send gets one per request.
class ResponseSink final : public CoreObject<ResponseSink> {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ ResponseSink
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

// The pause detector of one recording: levels in, cut positions out.
class VoiceSegmenter final : public CoreObject<VoiceSegmenter> {
public:
    using CoreObject::CoreObject;
#define TAVIK_OBJECT_ VoiceSegmenter
#include "core/interface/client/object_methods.inc"
#undef TAVIK_OBJECT_
};

}  // namespace tavik::bind
