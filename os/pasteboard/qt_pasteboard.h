// The clipboard through Qt (the xcb platform serves X11 selection requests from the main loop,
// so the process must keep its loop running for as long as it owns the clipboard).
#pragma once

#include "os/pasteboard/pasteboard.h"

#include <memory>

namespace tavik::os::pasteboard {

class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    Contents save() override;
    void writeText(const std::string& text, std::function<void()> served) override;
    bool unchanged() override;
    void restore(const Contents& contents) override;
    Contents savePrimary() override;
    void writePrimary(const std::string& text, std::function<void()> served) override;
    bool primaryUnchanged() override;
    void restorePrimary(const Contents& contents) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tavik::os::pasteboard
