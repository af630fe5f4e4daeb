/*
 * Keeps a handwriting draft in the host's field and rewrites it as better candidates arrive.
 * Before touching the field, show() and fieldChanged() compare the text before the caret with
 * anchor_ plus the current draft, then with anchor_ plus earlier drafts. The first match means in
 * step, the second means the host is behind, and neither ends the writing. A host found behind
 * while a readback is already awaited moves the draft to marked text, where these checks stop
 * until a new field.
 */
#include "platform/keyboard/inline_draft.h"

#include "base/unicode.h"
#include "platform/trace/trace_log.h"

#include <algorithm>
#include <utility>

namespace tavik::platform {

// A whole anchor is all the text there was before the caret, so extra text in front is a mismatch
// too. A cut anchor can only be compared as a suffix.
bool InlineDraft::matchesEnd(std::string_view context, std::string_view draft) const {
    const std::string expected = anchor_ + std::string(draft);
    if (anchorWhole_) return context == expected;
    return context.ends_with(expected);
}

bool InlineDraft::hasSelection() const {
    auto selected = proxy.selectedText ? proxy.selectedText() : std::nullopt;
    return selected && !selected->empty();
}

bool InlineDraft::matchesHost(std::string_view context) const {
    return !shown_.empty() && !hasSelection() && matchesEnd(context, shown_);
}

// The leading empty string in earlier_ makes the bare anchor match, which is a host that has not
// yet reported even the first draft.
bool InlineDraft::matchesEarlier(std::string_view context) const {
    return std::any_of(earlier_.begin(), earlier_.end(), [&](const std::string& x) { return matchesEnd(context, x); });
}

// Leaves shown_ as it is, so callers must set it afterwards.
void InlineDraft::deleteShown() {
    for (std::size_t i = base::grapheme_count(shown_); i > 0; --i) proxy.deleteBackward();
}

void InlineDraft::rewrite(const std::string& text) {
    pending_.reset();
    awaitingReadback_ = false;
    hostLagging_ = false;
    // Remembers the outgoing draft once, keeping the empty entry in front and the newest seven
    // after it. With seven drafts stored and an eighth coming, skip is 1 and the oldest goes.
    if (std::find(earlier_.begin(), earlier_.end(), shown_) == earlier_.end()) {
        std::vector<std::string> drafts(earlier_.empty() ? earlier_.begin() : earlier_.begin() + 1, earlier_.end());
        drafts.push_back(shown_);
        std::vector<std::string> next{std::string()};
        const std::size_t skip = drafts.size() > earlierDrafts ? drafts.size() - earlierDrafts : 0;
        next.insert(next.end(), drafts.begin() + static_cast<std::ptrdiff_t>(skip), drafts.end());
        earlier_ = std::move(next);
    }
    // The deletions are counted from the old shown_, so it may change only after them.
    deleteShown();
    if (!text.empty()) proxy.insert(text);
    shown_ = text;
}

InlineDraft::Outcome InlineDraft::finishWriting() {
    forget();
    return Outcome::finish;
}

InlineDraft::Outcome InlineDraft::endWriting(const std::string& note) {
    TraceLog::note(note);
    return finishWriting();
}

void InlineDraft::noteMismatch(std::string_view context, std::string_view label) const {
    std::string line = "手写：" + std::string(label) + "核对不上刚写的首选，结束这次书写（光标前 " +
                       std::to_string(base::grapheme_count(context)) + " 字，锚点 " +
                       std::to_string(base::grapheme_count(anchor_)) + " 字";
    if (anchorWhole_) line += "整段";
    line += "，首选 " + std::to_string(base::grapheme_count(shown_)) + " 字）";
    TraceLog::note(line);
}

InlineDraft::Outcome InlineDraft::fallBackToMarked() {
    TraceLog::note("手写：输入框读不回刚写的首选，改用预编辑接着写");
    // A held draft is newer than the one in the field, so it is the one to mark.
    const std::string text = pending_.value_or(shown_);
    deleteShown();
    inline_ = false;
    pending_.reset();
    awaitingReadback_ = false;
    hostLagging_ = false;
    proxy.mark(text);
    shown_ = text;
    return Outcome::done;
}

// Leaves inline_ alone, so a field that fell back to marked text stays that way for the next
// draft.
void InlineDraft::forget() {
    shown_.clear();
    pending_.reset();
    awaitingReadback_ = false;
    hostLagging_ = false;
    earlier_.clear();
}

InlineDraft::Outcome InlineDraft::show(const std::string& text) {
    // The best candidate is back to what the field holds, so a held one is out of date.
    if (text == shown_) {
        pending_.reset();
        return Outcome::done;
    }
    if (!inline_) {
        proxy.mark(text);
        shown_ = text;
        return Outcome::done;
    }
    if (shown_.empty()) {
        forget();
        if (!text.empty()) {
            const std::string context = proxy.contextBefore();
            const auto bounds = base::grapheme_boundaries(context);
            const std::size_t clusters = bounds.size() - 1;
            // Seven clusters give an anchor from bounds[1], the last six; five or fewer give the
            // whole context. A host that reports nothing gets an empty whole anchor.
            anchorWhole_ = clusters < anchorLength;
            anchor_ = context.substr(bounds[anchorWhole_ ? 0 : clusters - anchorLength]);
            earlier_ = {std::string()};
            proxy.insert(text);
            shown_ = text;
        }
        return Outcome::done;
    }
    const std::string context = proxy.contextBefore();
    if (matchesHost(context)) {
        rewrite(text);
        return Outcome::done;
    }
    if (hasSelection()) return endWriting("手写：选了字，结束这次书写");
    if (matchesEarlier(context)) {
        if (hostLagging_) {
            TraceLog::note("手写：宿主还没读回刚写的首选，换新首选时照顺序删了再写");
            rewrite(text);
            // rewrite() cleared both flags, but the host has not caught up, so they are set again.
            awaitingReadback_ = true;
            hostLagging_ = true;
        } else {
            awaitingReadback_ = true;
            // Held until fieldChanged() sees the draft in the field; a newer candidate replaces
            // it.
            pending_ = text;
        }
        return Outcome::done;
    }
    noteMismatch(context, "换新首选时");
    return finishWriting();
}

InlineDraft::Outcome InlineDraft::fieldChanged(const std::string& context) {
    if (!inline_ || shown_.empty()) return Outcome::done;
    if (matchesHost(context)) {
        awaitingReadback_ = false;
        hostLagging_ = false;
        // Taken out before show(), which reads the field afresh and may hold it again.
        auto next = std::exchange(pending_, std::nullopt);
        if (next && *next != shown_) return show(*next);
        return Outcome::done;
    }
    if (hasSelection()) return endWriting("手写：选了字，结束这次书写");
    if (matchesEarlier(context)) {
        // The first late report only sets the flags and the second falls back. A draft held by
        // show() has set awaitingReadback_ already, so then the first is enough.
        if (awaitingReadback_) return fallBackToMarked();
        awaitingReadback_ = true;
        hostLagging_ = true;
        return Outcome::done;
    }
    noteMismatch(context, "输入框变了");
    return finishWriting();
}

void InlineDraft::put(const std::string& text) {
    if (inline_ && !shown_.empty()) {
        if (text != shown_) {
            const std::string context = proxy.contextBefore();
            if (matchesHost(context)) {
                rewrite(text);
            } else if (awaitingReadback_ && matchesEarlier(context)) {
                TraceLog::note("手写：上屏时宿主还没读回刚写的首选，照顺序删了再写");
                rewrite(text);
            } else {
                TraceLog::note("手写：上屏时核对不上刚写的首选，只插入");
                // Deleting here could remove text that is not the draft.
                proxy.insert(text);
            }
        }
    } else {
        proxy.insert(text);
    }
    forget();
}

void InlineDraft::reset(Settle settle) {
    if (!shown_.empty()) {
        switch (settle) {
            case Settle::commit:
                // An inline draft is already ordinary text in the field, so only a marked one
                // needs inserting.
                if (!inline_) proxy.insert(shown_);
                break;
            case Settle::discard:
                if (inline_) {
                    if (matchesHost(proxy.contextBefore())) deleteShown();
                } else {
                    proxy.mark(std::string());
                }
                break;
            case Settle::newField: inline_ = true; break;
        }
    } else if (settle == Settle::newField) {
        inline_ = true;
    }
    forget();
}

}  // namespace tavik::platform
