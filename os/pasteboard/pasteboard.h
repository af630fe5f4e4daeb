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

    // The same four for X11's PRIMARY selection, which some terminals (xterm, urxvt) paste with
    // Shift+Insert, having no key that pastes the clipboard.
    virtual Contents savePrimary() = 0;
    virtual void writePrimary(const std::string& text, std::function<void()> served) = 0;
    virtual bool primaryUnchanged() = 0;
    virtual void restorePrimary(const Contents& contents) = 0;
};

class FakePasteboard final : public Pasteboard {
public:
    Contents save() override { return clipboard_.save(); }
    void writeText(const std::string& text, std::function<void()> served) override {
        clipboard_.write(text, std::move(served));
    }
    bool unchanged() override { return clipboard_.ours; }
    void restore(const Contents& contents) override { clipboard_.restore(contents); }
    Contents savePrimary() override { return primary_.save(); }
    void writePrimary(const std::string& text, std::function<void()> served) override {
        primary_.write(text, std::move(served));
    }
    bool primaryUnchanged() override { return primary_.ours; }
    void restorePrimary(const Contents& contents) override { primary_.restore(contents); }

    // ---- the test's side ----
    // What the clipboard holds, every format (savedFormat is applied by save()).
    const Contents& current() const { return clipboard_.current; }
    void set(Contents contents) { clipboard_.set(std::move(contents)); }  // another program copied this
    // A reader fetched the text; false when there is no text of ours to serve.
    bool serve() { return clipboard_.serve(); }
    int writes() const { return clipboard_.writes; }
    int restores() const { return clipboard_.restores; }
    // The same for PRIMARY.
    const Contents& primary() const { return primary_.current; }
    void setPrimary(Contents contents) { primary_.set(std::move(contents)); }
    bool servePrimary() { return primary_.serve(); }
    int primaryWrites() const { return primary_.writes; }

private:
    struct Board {
        Contents save() const;
        void write(const std::string& text, std::function<void()> served);
        void restore(const Contents& contents);
        void set(Contents contents);
        bool serve();
        Contents current;
        bool ours = false;
        bool served = false;
        std::function<void()> servedHandler;
        int writes = 0;
        int restores = 0;
    };
    Board clipboard_;
    Board primary_;
};

}  // namespace tavik::os::pasteboard
