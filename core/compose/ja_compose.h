// The Japanese kana composer: romaji and 12-key kana input shown as marked text, conversion and
// prediction candidates, segment resizing, commits with next-word offers, and undo of a commit.
#pragma once

#include "base/named_mutex.h"
#include "core/compose/ja_conv.h"
#include "core/interface/records.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tavik::core {

class ImeEngine;

class JaComposer {
public:
    static constexpr const char* kStateLock = "日文状态";
    // Repeated taps of one pad key within this time (inclusive) cycle its row.
    static constexpr std::int64_t kToggleNs = 1'500'000'000;

    // Where the dictionary and the learning file lie (the engine's prebuilt and user directories).
    struct Dirs {
        std::string user_dir;
        std::string dict_dir;
    };

    JaComposer();
    static std::shared_ptr<JaComposer> create() { return std::make_shared<JaComposer>(); }

    // The exported operations, with the engine's directories.
    T9Step backspace(const std::shared_ptr<ImeEngine>& engine);
    T9Step control(const std::shared_ptr<ImeEngine>& engine, KanaControl control, const std::string& before);
    T9Step enter(const std::shared_ptr<ImeEngine>& engine);
    bool has_predictions();
    bool is_composing();
    T9Step key(const std::shared_ptr<ImeEngine>& engine, const std::string& text, bool tap, bool pad);
    T9Step pick(const std::shared_ptr<ImeEngine>& engine, std::uint32_t index);
    T9Step reset();
    T9Step space(const std::shared_ptr<ImeEngine>& engine);

    // The same with the directories given directly.
    T9Step backspace(const Dirs& dirs);
    T9Step control(const Dirs& dirs, KanaControl control, const std::string& before);
    T9Step enter(const Dirs& dirs);
    T9Step key(const Dirs& dirs, const std::string& text, bool tap, bool pad);
    T9Step pick(const Dirs& dirs, std::uint32_t index);
    T9Step space(const Dirs& dirs);

    // A copy of the state, for tests.
    ja_conv::JaState state();

private:
    base::NamedMutex lock_{kStateLock};
    ja_conv::JaState state_;
};

}  // namespace tavik::core
