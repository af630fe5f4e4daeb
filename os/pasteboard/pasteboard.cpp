#include "os/pasteboard/pasteboard.h"

#include <algorithm>

namespace tavik::os::pasteboard {

bool savedFormat(std::string_view format) {
    auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), format) != std::end(list); };
    return !in(kPromisedTypes) && !in(kMetaTargets);
}

Contents FakePasteboard::save() {
    Contents saved;
    for (const auto& f : current_.formats) {
        if (savedFormat(f.first)) saved.formats.push_back(f);
    }
    return saved;
}

void FakePasteboard::writeText(const std::string& text, std::function<void()> served) {
    ++writes_;
    current_.formats = {{"text/plain", text}, {std::string(kTransientType), ""}, {std::string(kPasswordManagerHint), "secret"}};
    ours_ = true;
    served_ = false;
    servedHandler_ = std::move(served);
}

void FakePasteboard::restore(const Contents& contents) {
    ++restores_;
    current_ = contents;
    ours_ = false;
    servedHandler_ = nullptr;
}

void FakePasteboard::set(Contents contents) {
    current_ = std::move(contents);
    ours_ = false;
    servedHandler_ = nullptr;
}

bool FakePasteboard::serve() {
    if (!ours_) return false;
    if (!served_ && servedHandler_) {
        served_ = true;
        servedHandler_();
    }
    return true;
}

}  // namespace tavik::os::pasteboard
