// Descriptions of start failures.
#include "app/dictation/recorder_interface.h"

namespace tavik::app {

// Describe needs one overload per alternative, so a new kind of failure does not compile until it
// has a text here.
std::string RecorderFailure::description() const {
    struct Describe {
        std::string operator()(const encoder& f) const { return "录音文件建不了：" + f.error; }
        std::string operator()(const engine& f) const { return "录音没开起来：" + f.error; }
        std::string operator()(const noInput&) const { return "没有能用的录音输入"; }
    };
    return std::visit(Describe{}, value);
}

}  // namespace tavik::app
