// The application's view of the interface description: one traits struct per item in
// tavik::bind::item, resolved against the application's types (records, callback interfaces,
// object wrappers, declared here ahead of their definitions).
#pragma once

#include "core/interface/client/records.h"
#include "core/interface/description/items.h"

namespace tavik::bind {

class HttpTransport;
class SessionStore;
class TranscriptListener;
class VoiceSegmentListener;

#define OBJECT(O, o) class O;
#define FREE(...)
#define METHOD(...)
#define CONSTRUCTOR(...)
#define CALLBACK(...)
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"

#include "core/interface/description/items.inc"

}  // namespace tavik::bind
