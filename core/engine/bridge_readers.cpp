/*
 * Wraps the bridge's C calls so that the rest of the core sees only owned, valid UTF-8 values.
 * Text going in is copied and refused if it holds a NUL byte; text coming out is repaired, copied
 * and then released through the same table. The main path is a session operation followed by
 * outcome_from_bridge, which collects the commit and then the composition. Reading the composition
 * also looks up the schema, because the preedit and its caret are translated into the symbols the
 * user sees.
 */
#include "core/engine/bridge_readers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "base/unicode.h"
#include "base/utf8.h"
#include "core/engine/bridge.h"

namespace tavik::core {
namespace {

// How code letters are drawn: unchanged, as zhuyin symbols, or as cangjie radicals.
enum class Display { Plain, Zhuyin, Radicals };

Display display_of(std::string_view schema_id) {
    if (schema_id == "tavik_zhuyin") return Display::Zhuyin;
    if (schema_id == "tavik_cangjie" || schema_id == "tavik_quick") return Display::Radicals;
    return Display::Plain;
}

// Indexed by the code letters P to T in order, so P gives U+02C9 and T gives U+02D9.
constexpr std::array<char32_t, 5> kToneMarks = {U'\u02C9', U'\u02CA', U'\u02C7', U'\u02CB', U'\u02D9'};
// One radical for each letter from a to z, in order: a gives 日 and z gives 重. The order and the
// length of 26 must hold, since the index is not checked.
constexpr std::u32string_view kRadicals = U"日月金木水火土竹戈十大中一弓人心手口尸廿山女田難卜重";

// The shown form of one code character; nullopt when the display drops it.
std::optional<char32_t> shown(Display display, char32_t c) {
    if (display == Display::Zhuyin) {
        // The lowercase letters cover U+3105 to U+311E, and A to K continue from U+311F to U+3129.
        // For example, c is two past a and gives U+3107.
        if (c >= U'a' && c <= U'z') return U'\u3105' + (c - U'a');
        if (c >= U'A' && c <= U'K') return U'\u311F' + (c - U'A');
        if (c >= U'P' && c <= U'T') return kToneMarks[c - U'P'];
        if (c == U' ') return std::nullopt;
    } else if (display == Display::Radicals) {
        if (c >= U'a' && c <= U'z') return kRadicals[c - U'a'];
    }
    return c;
}

std::string shown_text(Display display, std::string_view text) {
    std::string out;
    for (base::ScalarReader r(text); auto s = r.next();)
        if (auto c = shown(display, s->value)) base::append_utf8(out, *c);
    return out;
}

// Copies `text` into a NUL-terminated string; nullopt when it holds a NUL byte.
std::optional<std::string> c_string(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(text);
}

std::string decoded(const char* text) { return text ? base::repair_utf8(text) : std::string(); }

}  // namespace

// The copy is made before the release, and the pointer is dead afterwards, so each bridge string
// may be passed here once.
std::string take_rime_string(char* text) {
    if (!text) return {};
    std::string out = base::repair_utf8(text);
    rime().free_string(text);
    return out;
}

// Only copies the text; unlike the strings given to take_rime_string, this one is not released.
std::string rime_last_error() {
    std::string text = decoded(rime().last_error());
    return text.empty() ? std::string(kBridgeFailed) : text;
}

base::Result<void, std::string> rime_startup(std::string_view shared_dir, std::string_view user_dir,
                                             std::string_view prebuilt_dir) {
    // A string_view need not end in NUL, so each path is copied. A NUL inside would make the C
    // side see a shorter path, so it is an error instead.
    auto shared = c_string(shared_dir);
    if (!shared) return base::failure(std::string(kPathHasNul));
    auto user = c_string(user_dir);
    if (!user) return base::failure(std::string(kPathHasNul));
    auto prebuilt = c_string(prebuilt_dir);
    if (!prebuilt) return base::failure(std::string(kPathHasNul));
    void* slot = nullptr;
    if (rime().startup(shared->c_str(), user->c_str(), prebuilt->c_str(), &slot) != 0)
        return base::failure(rime_last_error());
    return {};
}

std::string rime_current_schema() {
    std::array<char, 128> buffer{};
    if (rime().current_schema(buffer.data(), buffer.size()) != 0) return {};
    buffer.back() = '\0';  // a bridge that filled the buffer gets cut, not read past
    return base::repair_utf8(buffer.data());
}

std::string display_preedit(std::string_view schema_id, std::string_view preedit) {
    return shown_text(display_of(schema_id), preedit);
}

// Copies everything out of the C record before releasing it. If the call fails, the result is an
// empty context with a preedit caret of -1, and nothing is released.
InputContext rime_context(std::uint32_t max_candidates) {
    TavikRimeContext record;
    std::memset(&record, 0, sizeof record);
    record.preedit_caret = -1;
    InputContext context;
    context.preedit_caret = -1;
    if (rime().context(&record, max_candidates) != 0) return context;

    if (record.candidates && record.num_candidates > 0) {
        for (std::int32_t i = 0; i < record.num_candidates; ++i)
            context.candidates.push_back(
                Candidate{decoded(record.candidates[i].text), decoded(record.candidates[i].comment)});
    }

    // Points into the record, so it must not be used after context_free below.
    const std::string_view delivered = record.preedit ? std::string_view(record.preedit) : std::string_view();
    Display display = Display::Plain;
    // An empty preedit needs no symbols, which saves the schema lookup.
    if (!delivered.empty()) display = display_of(rime_current_schema());
    context.preedit = shown_text(display, delivered);
    context.commit_preview = decoded(record.commit_preview);

    context.highlighted = record.highlighted;
    // A negative length becomes 0 before the unsigned cast, and it also keeps the upper bound of
    // the clamp below from falling under its lower bound.
    const std::int32_t input_length = std::max(record.input_length, 0);
    context.input_length = static_cast<std::uint32_t>(input_length);
    context.caret = static_cast<std::uint32_t>(std::clamp(record.caret, 0, input_length));

    // The host selects in what it shows, so count the shown text up to the cut: under zhuyin the
    // display drops the spaces the engine delivers.
    if (record.preedit_caret >= 0 && record.caret < record.input_length) {
        // The cut is a byte offset in the delivered text, while the result counts UTF-16 units of
        // the shown text. Under zhuyin, "ab cd" with a cut at 3 counts a and b and drops the
        // space, giving 2.
        const std::size_t cut = std::min(static_cast<std::size_t>(record.preedit_caret), delivered.size());
        std::size_t units = 0;
        for (base::ScalarReader r(delivered); auto s = r.next();) {
            // A character that crosses the cut is not counted, so the caret lands before it.
            if (s->offset + s->size > cut) break;
            if (auto c = shown(display, s->value)) units += base::utf16_length(*c);
        }
        context.preedit_caret = static_cast<std::int32_t>(units);
    }

    context.more = record.more != 0;
    rime().context_free(&record);
    return context;
}

KeyOutcome outcome_from_bridge(bool accepted, std::int64_t elapsed_us) {
    KeyOutcome outcome;
    outcome.commit = take_rime_string(rime().commit_text());
    outcome.context = rime_context(HEAD_CANDIDATES);
    outcome.accepted = accepted;
    outcome.elapsed_us = elapsed_us;
    return outcome;
}

// The status is ignored: when the bridge delivers no text, the null pointer turns into an empty
// string.
assist::Top rime_main_top() {
    char* text = nullptr;
    assist::Top top;
    std::int32_t whole = 0;
    (void)rime().main_top(&text, &top.weight, &whole, &top.count);
    top.text = take_rime_string(text);
    top.whole = whole != 0;
    return top;
}

// Repeatedly selects the longest candidate that the rest of the phrase starts with, until the
// engine commits. For 你好吗 with candidates 你 and 你好 it takes 你好, moves on 6 bytes and next looks
// for 吗. It replaces the session's current input, so it must not run over a composition the user
// still needs.
bool rime_teach_phrase(std::string_view input, std::string_view phrase) {
    auto c_input = c_string(input);
    if (!c_input) return false;
    std::int64_t elapsed = 0;
    (void)rime().set_input(c_input->c_str(), &elapsed);

    bool result = false;
    std::size_t done = 0;
    for (int selections = 1;; ++selections) {
        InputContext context = rime_context(80);
        if (context.candidates.empty()) break;
        // The bound keeps substr from throwing should the offset ever pass the end.
        const std::string_view rest = phrase.substr(std::min(done, phrase.size()));
        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < context.candidates.size(); ++i) {
            const std::string& text = context.candidates[i].text;
            if (text.empty() || text.size() > rest.size() || !rest.starts_with(text)) continue;
            // Strictly longer wins, so among equal lengths the engine's higher-ranked candidate
            // stays chosen.
            if (!chosen || text.size() > context.candidates[*chosen].text.size()) chosen = i;
        }
        if (!chosen) break;
        elapsed = 0;
        (void)rime().select_candidate(static_cast<std::uint32_t>(*chosen), &elapsed);
        const std::string commit = take_rime_string(rime().commit_text());
        if (!commit.empty()) {
            // Compared with the whole phrase, because the commit holds all the selected parts
            // together.
            result = commit == phrase;
            break;
        }
        done += context.candidates[*chosen].text.size();
        // Stops when the phrase is used up without a commit, or after 64 selections, so the loop
        // cannot run forever.
        if (done >= phrase.size() || selections == 64) break;
    }
    // Every way out of the loop passes here, so no half-selected composition stays in the session.
    rime().clear();
    return result;
}

std::string opencc_convert(std::string_view dir, std::string_view name, std::string_view text) {
    const std::string path =
        base::repair_utf8((std::filesystem::path(dir) / "opencc" / std::filesystem::path(name)).native());
    auto c_path = c_string(path);
    auto c_text = c_string(text);
    if (!c_path || !c_text) return {};
    return take_rime_string(rime().opencc_convert(c_path->c_str(), c_text->c_str()));
}

// Counts the code letters before the position. For "ni hao" with 5 input letters and position 4,
// the part "ni h" holds 3 letters, so the caret is 3.
std::optional<std::uint32_t> preedit_to_caret(std::string_view preedit, std::size_t at, std::size_t input_length) {
    if (input_length == 0) return std::nullopt;
    auto code_letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\''; };
    std::size_t letters = 0;
    for (unsigned char c : preedit) {
        // Any non-ASCII byte, such as a converted character or a zhuyin symbol, means the letters
        // cannot be matched to the input. It also guarantees that positions and bytes agree below.
        if (c >= 0x80) return std::nullopt;
        if (code_letter(c)) ++letters;
    }
    // Unequal counts mean the preedit adds or hides letters, so no position is guessed.
    if (letters != input_length) return std::nullopt;
    std::uint32_t caret = 0;
    for (unsigned char c : preedit.substr(0, std::min(at, preedit.size())))
        if (code_letter(c)) ++caret;
    return caret;
}

}  // namespace tavik::core
