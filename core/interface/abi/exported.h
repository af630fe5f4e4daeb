// What the exported entries call. Free function <name> of the description calls abi::<name>,
// which is the core's own tavik::core::<name> unless an adapter of that name is declared here
// (for a function whose core signature needs shaping, for instance one reading configuration).
// Constructor <object>::<name> calls abi::<object>_<name>, declared here. Method <object>::<name>
// calls the receiver's own method unless abi::adapted_method<item> is true; then it calls
// abi::method(item, receiver, args...) (service_adapters.h).
#pragma once

#include "core/compose/cheonjiin.h"
#include "core/compose/handwriting.h"
#include "core/compose/handwriting_raster.h"
#include "core/compose/hangul.h"
#include "core/compose/ja_compose.h"
#include "core/compose/punct_suggest.h"
#include "core/compose/t9.h"
#include "core/compose/telex.h"
#include "core/correction/shadow_model.h"
#include "core/engine/ime_engine.h"
#include "core/interface/abi/engine_adapters.h"
#include "core/interface/abi/service_adapters.h"
#include "core/interface/route.h"
#include "core/service/account/account.h"
#include "core/service/assist/history_policy.h"
#include "core/service/assist/save_failure_policy.h"
#include "core/service/style/style_operations.h"
#include "core/service/transcribe/problem.h"
#include "core/service/transcribe/transcribe.h"
#include "core/typing/auto_cap.h"
#include "core/typing/emoji_hints.h"
#include "core/typing/language_pages.h"
#include "core/typing/latin_keys.h"
#include "core/typing/learned_words.h"
#include "core/typing/predict_table.h"
#include "core/typing/spell_word.h"
#include "core/typing/term_correction.h"
#include "core/typing/text_replace.h"
#include "core/voice/voice_policy.h"
#include "core/voice/voice_segmenter.h"

namespace tavik::core::abi {

using namespace ::tavik::core;

inline std::shared_ptr<VoiceSegmenter> voicesegmenter_new() { return std::make_shared<VoiceSegmenter>(); }
inline std::shared_ptr<JaComposer> jacomposer_new() { return JaComposer::create(); }
inline base::Result<std::shared_ptr<ImeEngine>, ImeError> imeengine_start(const std::string& shared_dir,
                                                                          const std::string& user_dir,
                                                                          const std::string& prebuilt_dir) {
    return ImeEngine::start(shared_dir, user_dir, prebuilt_dir);
}

inline std::vector<HandwritingPiece> handwriting_pieces(const std::vector<InkStroke>& strokes, float pad_height) {
    return handwriting::pieces(strokes, pad_height);
}
inline std::vector<HandwritingPiece> handwriting_pieces_with_breaks(const std::vector<InkStroke>& strokes,
                                                                   float pad_height,
                                                                   const std::vector<std::uint32_t>& breaks) {
    return handwriting::pieces(strokes, pad_height, breaks);
}
inline std::vector<std::uint8_t> handwriting_raster(const std::vector<InkStroke>& strokes, const std::vector<std::uint32_t>& indices) {
    return handwriting::raster(strokes, indices);
}
inline std::uint32_t handwriting_raster_side() { return handwriting::HANDWRITING_RASTER_SIDE; }

}  // namespace tavik::core::abi
