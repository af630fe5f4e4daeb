/*
 * Works out, from strings and flags passed in, what text precedes the caret and how a keyboard
 * should act on it. Queued edits are replayed on the host's text, and the automatic shift builds
 * on that replay while remembering its last result for the time the host reports nothing. The
 * other helpers keep no state: they find the caret by matching marked text against its
 * surroundings, choose what a mode switch does, and record typed keys whose letter case is later
 * laid over the resulting text. Characters are grapheme clusters, except that caret offsets count
 * UTF-16 units.
 */
#include "platform/keyboard/typing_state.h"

#include "base/unicode.h"

#include <unicode/uchar.h>

namespace tavik::platform {

namespace {

// Drops the last character of `text` (unchanged when empty).
void dropLast(std::string& text) {
    // The index below needs two boundaries, the start and the end of a character, which empty text
    // cannot supply.
    if (text.empty()) return;
    auto bounds = base::grapheme_boundaries(text);
    // The last boundary is the end of the text and the one before it is where the last character
    // starts. For "a你" the boundaries are 0, 1 and 4, so the text is cut to 1 byte.
    text.resize(bounds[bounds.size() - 2]);
}

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// the comparison.
bool isAsciiSingle(std::string_view cluster) { return cluster.size() == 1 && static_cast<unsigned char>(cluster[0]) < 0x80; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Works on a copy and in queue order, so a backspace can also remove what an earlier edit in the
// same queue inserted.
std::string QueuedTyping::contextBefore(std::string_view text, const std::vector<Edit>& adding) {
    std::string out(text);
    for (const auto& edit : adding) {
        switch (edit.kind) {
            case Edit::Kind::text: out += edit.inserted; break;
            case Edit::Kind::space: out += ' '; break;
            case Edit::Kind::backspace: dropLast(out); break;
            case Edit::Kind::other: break;
        }
    }
    return out;
}

void AutoShiftContext::appeared(const std::optional<std::string>& hostBefore) {
    awaitingHost = !hostBefore && lastBefore.has_value();
}

std::string AutoShiftContext::before(const std::optional<std::string>& hostBefore,
                                     const std::vector<QueuedTyping::Edit>& pending) {
    // The remembered text is used only while all four conditions hold. `lastBefore` is checked
    // again because both fields are public, and a caller may set the flag with nothing remembered.
    if (awaitingHost && !hostBefore && pending.empty() && lastBefore) return *lastBefore;
    // From here the wait is over until `appeared` starts another. A later call with neither host
    // text nor edits therefore yields, and remembers, an empty string.
    awaitingHost = false;
    std::string result = QueuedTyping::contextBefore(hostBefore.value_or(std::string()), pending);
    lastBefore = result;
    return result;
}

bool AutoShiftContext::wants(std::string_view before, bool capitalizes, bool usesT9, bool declinedHere, bool composing,
                             const std::function<bool(std::string_view)>& sentenceStart) {
    // The cheap flags come first, so a caller may pass a costly predicate.
    if (!capitalizes || usesT9 || declinedHere || composing) return false;
    return sentenceStart(before);
}

std::optional<std::size_t> MarkedCaret::locate(std::string_view marked, std::string_view before,
                                               std::string_view selected, std::string_view after) {
    if (marked.empty() || !selected.empty()) return std::nullopt;
    const std::u16string m = base::to_utf16(marked);
    const std::u16string b = base::to_utf16(before);
    const std::u16string a = base::to_utf16(after);
    std::optional<std::size_t> found;
    // Here j is the caret offset under trial, with both ends included. A fit needs the first j
    // units to end `before` and the rest to start `after`. For "😀b" between "😀" and "b", only j =
    // 2 fits.
    for (std::size_t j = 0; j <= m.size(); ++j) {
        const std::size_t rest = m.size() - j;
        // Besides skipping splits that cannot fit, this keeps the unsigned b.size() - j below from
        // wrapping round.
        if (j > b.size() || rest > a.size()) continue;
        if (m.compare(0, j, b, b.size() - j, j) != 0) continue;
        if (m.compare(j, rest, a, 0, rest) != 0) continue;
        // A second fit makes the caret ambiguous, so no offset is given rather than the first one
        // found.
        if (found) return std::nullopt;
        found = j;
    }
    return found;
}

ModeSwitchSettle::Decision ModeSwitchSettle::decide(Typing typing, bool composing, std::string_view before) {
    switch (typing) {
        case Typing::direct: {
            if (before.empty()) return Decision::nothing;
            auto clusters = base::grapheme_clusters(before);
            std::string_view last = clusters.back();
            if (last == "'" || last == "-") return Decision::correctTyped;
            // A letter as its first scalar's general category says (combining marks follow it).
            auto first = base::ScalarReader(last).next();
            return first && u_isalpha(static_cast<UChar32>(first->value)) ? Decision::correctTyped : Decision::nothing;
        }
        case Typing::pinyinKeys:
        case Typing::zhuyin:
        case Typing::kana: return composing ? Decision::confirm : Decision::nothing;
        case Typing::radicals:
        case Typing::t9: return composing ? Decision::commitFirst : Decision::nothing;
        case Typing::other: return Decision::nothing;
    }
    // Every enumerator returns inside the switch; this covers a value outside them.
    return Decision::nothing;
}

std::string TypedCase::record(std::string_view typed, const Key& key, bool composing) {
    // Leaving the composition drops the whole record, so the next one starts empty. The result
    // replaces the caller's old record.
    if (!composing) return {};
    std::string out(typed);
    switch (key.kind) {
        case Key::Kind::character: {
            auto clusters = base::grapheme_clusters(key.character);
            bool ascii = true;
            for (unsigned char c : key.character) ascii = ascii && c < 0x80;
            if (clusters.size() == 1 && ascii) out += key.character;
            break;
        }
        case Key::Kind::backspace: dropLast(out); break;
        case Key::Kind::other: break;
    }
    return out;
}

// Pairs letters from the end of `text` with typed letters from the end of `typed`, ignoring case,
// and takes over the typed form until a pair differs or the typed letters run out.
std::string TypedCase::restore(std::string_view text, std::string_view typed) {
    std::string letters;
    bool anyUpper = false;
    for (auto cluster : base::grapheme_clusters(typed)) {
        if (isAsciiSingle(cluster) && isAsciiLetter(cluster[0])) {
            letters += cluster[0];
            anyUpper = anyUpper || (cluster[0] >= 'A' && cluster[0] <= 'Z');
        }
    }
    // Without a typed capital the text is returned as it is, so a capital already in it survives:
    // "Hello" typed as "hello" stays "Hello".
    if (!anyUpper) return std::string(text);

    auto clusters = base::grapheme_clusters(text);
    std::vector<std::string> emitted(clusters.size());
    bool matching = true;
    std::size_t left = letters.size();
    for (std::size_t i = clusters.size(); i-- > 0;) {
        std::string_view c = clusters[i];
        emitted[i] = std::string(c);
        // After a mismatch the loop goes on only to copy the remaining clusters, which the result
        // still needs.
        if (!matching) continue;
        if (isAsciiSingle(c) && isAsciiLetter(c[0])) {
            if (left > 0 && lowerAscii(letters[left - 1]) == lowerAscii(c[0])) {
                emitted[i] = std::string(1, letters[--left]);
            } else {
                matching = false;
            }
        } else if (!(isAsciiSingle(c) || c == "\r\n")) {
            matching = false;
        }
    }
    std::string out;
    out.reserve(text.size());
    for (auto& e : emitted) out += e;
    return out;
}

}  // namespace tavik::platform
