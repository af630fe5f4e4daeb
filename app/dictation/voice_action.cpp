#include "app/dictation/voice_action.h"

#include "app/dictation/record_mode.h"

namespace tavik::app {

std::string_view VoiceAction::rawValue() const {
    switch (case_) {
        case dictate: return "dictate";
        case compose: return "compose";
        case rewrite: return "rewrite";
        case translate: return "translate";
    }
    return "dictate";
}

std::optional<VoiceAction> VoiceAction::fromRawValue(std::string_view raw) {
    for (VoiceAction a : allCases) {
        if (a.rawValue() == raw) return a;
    }
    return std::nullopt;
}

std::string VoiceAction::title() const {
    switch (case_) {
        case dictate: return "语音输入";
        case compose: return "帮我写";
        case rewrite: return "改一改";
        case translate: return "说完译成外文";
    }
    return {};
}

std::string VoiceAction::usageHint(const std::shared_ptr<os::defaults::Defaults>& defaults) const {
    bool hold = RecordMode::load(defaults) == RecordMode::hold;
    switch (case_) {
        case dictate: return hold ? "按住说话，松开就写进光标处" : "按一下开始说，再按一下写进光标处";
        case compose: return hold ? "按住说要写什么，AI 写好放进来" : "按一下说要写什么，再按一下 AI 写好放进来";
        case rewrite: return hold ? "先选中文字，按住说怎么改" : "先选中文字，按一下说怎么改，再按一下改好";
        case translate: return hold ? "按住说一句，译好再写进去" : "按一下说一句，再按一下译好写进去";
    }
    return {};
}

}  // namespace tavik::app
