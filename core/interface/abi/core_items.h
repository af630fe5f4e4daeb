// The core's view of the interface description: one traits struct per item in tavik::core::item,
// resolved against the core's own types. Every type an item names must be declared here.
#pragma once

#include "core/compose/ja_compose.h"
#include "core/compose/t9_compose.h"
#include "core/engine/ime_engine.h"
#include "core/interface/description/items.h"
#include "core/interface/records.h"
#include "core/service/http_transport.h"
#include "core/service/object/tavik_service.h"
#include "core/service/response_sink.h"
#include "core/service/session_store.h"
#include "core/service/transcript_listener.h"
#include "core/typing/emoji_hints.h"
#include "core/typing/predict_table.h"
#include "core/voice/voice_segment_listener.h"
#include "core/voice/voice_segmenter.h"
#include "core/voice/voice_session.h"

namespace tavik::core {
#include "core/interface/description/items.inc"
}  // namespace tavik::core
