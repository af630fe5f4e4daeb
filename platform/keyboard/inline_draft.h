// The handwriting draft shown in the host's field before it is committed. It is written as
// ordinary text before the caret and checked by reading the field back; a host that does not
// read back what was written gets the draft as marked text for the rest of the field, and a
// change the draft cannot explain ends the writing. Counts are grapheme clusters, which is also
// what one deleteBackward removes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class InlineDraft {
public:
    struct Proxy {
        std::function<void(const std::string&)> insert;
        std::function<void()> deleteBackward;
        std::function<std::string()> contextBefore;  // empty when the host tells nothing
        std::function<std::optional<std::string>()> selectedText;
        std::function<void(const std::string&)> mark;  // the empty string clears it
    };
    enum class Outcome { done, finish };
    enum class Settle { commit, discard, newField };

    static constexpr std::size_t anchorLength = 6;
    static constexpr std::size_t earlierDrafts = 7;

    explicit InlineDraft(Proxy proxy) : proxy(std::move(proxy)) {}

    Proxy proxy;

    const std::string& shown() const { return shown_; }
    bool isInline() const { return inline_; }
    const std::string& anchor() const { return anchor_; }
    bool anchorWhole() const { return anchorWhole_; }
    const std::vector<std::string>& earlier() const { return earlier_; }
    bool awaitingReadback() const { return awaitingReadback_; }
    bool hostLagging() const { return hostLagging_; }
    const std::optional<std::string>& pending() const { return pending_; }

    // Shows a new best candidate as the draft.
    Outcome show(const std::string& text);
    // The host reports that its text changed; `context` is the text before the caret.
    Outcome fieldChanged(const std::string& context);
    // Commits the candidate the user picked.
    void put(const std::string& text);
    // Ends the draft: keep it, remove it, or start over in a new field.
    void reset(Settle settle);
    // Drops the draft state without touching the field.
    void forget();

private:
    bool matchesEnd(std::string_view context, std::string_view draft) const;
    bool matchesHost(std::string_view context) const;
    bool matchesEarlier(std::string_view context) const;
    bool hasSelection() const;
    void rewrite(const std::string& text);
    void deleteShown();
    // Notes in the trace that the field no longer shows what the draft expects.
    void noteMismatch(std::string_view context, std::string_view label) const;
    // Drops the state and tells the caller to end this writing.
    Outcome finishWriting();
    // Notes why, then finishWriting.
    Outcome endWriting(const std::string& note);
    Outcome fallBackToMarked();

    std::string shown_;
    bool inline_ = true;
    std::string anchor_;
    bool anchorWhole_ = false;
    std::vector<std::string> earlier_;
    bool awaitingReadback_ = false;
    bool hostLagging_ = false;
    std::optional<std::string> pending_;
};

}  // namespace tavik::platform
