/*
 * Decides which formats a save keeps, and models a clipboard in memory for tests. A write takes
 * ownership and arms its handler, and the first serve after it fires that handler. A restore, or a
 * copy by another program, ends ownership and drops the handler, so serving then reports false.
 */
#include "os/pasteboard/pasteboard.h"

#include <algorithm>

namespace tavik::os::pasteboard {

bool savedFormat(std::string_view format) {
    auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), format) != std::end(list); };
    return !in(kPromisedTypes) && !in(kMetaTargets);
}

Contents FakePasteboard::Board::save() const {
    Contents saved;
    for (const auto& f : current.formats) {
        if (savedFormat(f.first)) saved.formats.push_back(f);
    }
    return saved;
}

void FakePasteboard::Board::write(const std::string& text, std::function<void()> handler) {
    ++writes;
    current.formats = {{"text/plain", text}, {std::string(kTransientType), ""}, {std::string(kPasswordManagerHint), "secret"}};
    ours = true;
    served = false;
    servedHandler = std::move(handler);
}

void FakePasteboard::Board::restore(const Contents& contents) {
    ++restores;
    current = contents;
    ours = false;
    servedHandler = nullptr;
}

void FakePasteboard::Board::set(Contents contents) {
    current = std::move(contents);
    ours = false;
    servedHandler = nullptr;
}

bool FakePasteboard::Board::serve() {
    if (!ours) return false;
    if (!served && servedHandler) {
        // Set before the call, so a handler that leads back into serve() is not run a second time.
        served = true;
        servedHandler();
    }
    return true;
}

}  // namespace tavik::os::pasteboard
