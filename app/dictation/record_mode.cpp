/*
 * Converts the recording mode to and from its stored word and gives its description for the user.
 * fromRawValue answers none for an unknown word, whereas load always settles on a mode.
 */
#include "app/dictation/record_mode.h"

namespace tavik::app {

std::string_view RecordMode::rawValue() const { return case_ == hold ? "hold" : "toggle"; }

std::optional<RecordMode> RecordMode::fromRawValue(std::string_view raw) {
    if (raw == "hold") return RecordMode(hold);
    if (raw == "toggle") return RecordMode(toggle);
    return std::nullopt;
}

RecordMode RecordMode::load(const std::shared_ptr<os::defaults::Defaults>& defaults) {
    if (!defaults) return toggle;
    auto stored = defaults->string(defaultsKey);
    return stored && *stored == "hold" ? hold : toggle;
}

std::string RecordMode::detail() const {
    return case_ == hold ? "按住说话，松开结束" : "按一下开始，再按一下结束";
}

}  // namespace tavik::app
