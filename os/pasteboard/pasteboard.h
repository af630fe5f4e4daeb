// The clipboard as the paste step uses it: save what is there, put a dictation on it marked as
// transient (clipboard managers and history tools skip it), learn when a reader fetched the text,
// and put the saved contents back only while the clipboard still holds our text. X11 has no
// change count and no clipboard of its own: the owner serves every request, so "unchanged" means
// we still own the selection with our data. Qt backs it (qt_pasteboard.h), FakePasteboard in tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::os::pasteboard {

// The formats of one clipboard entry with their bytes, in the order the owner offered them.
struct Contents {
    std::vector<std::pair<std::string, std::string>> formats;
    bool empty() const { return formats.empty(); }
    bool operator==(const Contents&) const = default;
};

// Written with an empty value next to the text: the entry is transient.
inline constexpr std::string_view kTransientType = "org.nspasteboard.TransientType";
// Written as "secret" next to the text: what KDE's clipboard and its kin honour.
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

// Formats never copied when saving: file promises, whose data only their owner can produce.
inline constexpr std::string_view kPromisedTypes[] = {
    "com.apple.NSFilePromiseItemMetaData",
    "com.apple.pasteboard.promised-file-url",
    "com.apple.pasteboard.promised-file-content-type",
    "com.apple.pasteboard.promised-suggested-file-name",
};
// X selection targets that describe the transfer rather than the data.
inline constexpr std::string_view kMetaTargets[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};

// Whether a format is kept when the clipboard is saved.
bool savedFormat(std::string_view format);

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Main thread. What the clipboard holds now, without the formats savedFormat refuses and
    // without any whose data could not be fetched.
    virtual Contents save() = 0;
    // Main thread. Takes the clipboard with `text`, the transient marker and the password-manager
    // hint. `served` runs on the main thread the first time a reader fetches the text.
    virtual void writeText(const std::string& text, std::function<void()> served) = 0;
    // Main thread. The clipboard still holds what the last writeText put there.
    virtual bool unchanged() = 0;
    // Main thread. Puts `contents` on the clipboard (clears it when empty).
    virtual void restore(const Contents& contents) = 0;
};

class FakePasteboard final : public Pasteboard {
public:
    Contents save() override;
    void writeText(const std::string& text, std::function<void()> served) override;
    bool unchanged() override { return ours_; }
    void restore(const Contents& contents) override;

    // ---- the test's side ----
    // What the clipboard holds, every format (savedFormat is applied by save()).
    const Contents& current() const { return current_; }
    void set(Contents contents);        // another program copied this
    // A reader fetched the text; false when there is no text of ours to serve.
    bool serve();
    int writes() const { return writes_; }
    int restores() const { return restores_; }

private:
    Contents current_;
    bool ours_ = false;
    bool served_ = false;
    std::function<void()> servedHandler_;
    int writes_ = 0;
    int restores_ = 0;
};

}  // namespace tavik::os::pasteboard
