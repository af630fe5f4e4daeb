/*
 * Scripts an input-method engine for tests behind a table of plain C function pointers. The
 * constructor fills and installs the table, and from then on each entry reaches the one live
 * object through a global, takes its lock, records the call and then reads or changes the scripted
 * state. Keys and selections share one composition (raw input, caret, consumed bytes, selected
 * text), which the fix entries also read as their lookup key. Strings given to the caller come
 * from malloc and stay in a live set until they are released, so leaks and wrong releases show up
 * as counts. The object must outlive every call through the table.
 */
#include "testing/rime/test_rime.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tavik::testing {
namespace {

// The table's function pointers carry no object argument, so the entries find their state here.
// That allows one TestRime at a time: a second would take over the pointer, and destroying either
// clears it.
TestRime* g_current = nullptr;

// X11 keysym values. Printable ASCII keysyms equal their character codes, which is why process_key
// can cast a code straight to char.
constexpr std::uint32_t kBackSpace = 0xFF08;
constexpr std::uint32_t kReturn = 0xFF0D;
constexpr std::uint32_t kDown = 0xFF54;
constexpr std::uint32_t kSpace = 0x20;

// Uses malloc because the release entries call std::free. The extra byte carries the terminator.
char* malloc_copy(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

// The C entries: each finds the installed TestRime and works under its lock.
struct TestRimeEntries {
    // Not checked for null, so an entry may run only between construction and destruction of a
    // TestRime.
    static TestRime& t() { return *g_current; }
    using Lock = std::lock_guard<std::recursive_mutex>;

    // The directories are stored before the failure check, so a test can see what a failed start
    // asked for. They become std::strings and so must not be null. A failed restart leaves
    // started_ as it was.
    static int startup(const char* shared, const char* user, const char* prebuilt, void** slot) {
        Lock l(t().mutex_);
        t().called("startup");
        t().startup_dirs_ = {shared, user, prebuilt};
        if (slot) *slot = nullptr;
        if (t().failing("startup")) return -1;
        t().started_ = true;
        return 0;
    }
    // Ends the composition but keeps the schema, the options and a commit not yet fetched.
    static void shutdown() {
        Lock l(t().mutex_);
        t().called("shutdown");
        t().started_ = false;
        t().reset_composition();
    }
    // The pointer is borrowed from last_error_: it is not counted as handed out, must not go to
    // free_string, and holds only until the test sets another text.
    static const char* last_error() {
        Lock l(t().mutex_);
        t().called("last_error");
        return t().last_error_ ? t().last_error_->c_str() : nullptr;
    }
    static const char* version() {
        Lock l(t().mutex_);
        t().called("version");
        return "test";
    }
    static std::int64_t startup_ms() {
        Lock l(t().mutex_);
        t().called("startup_ms");
        return t().startup_ms_;
    }
    static int schema_list(TavikRimeSchema** list, std::int32_t* count) {
        Lock l(t().mutex_);
        t().called("schema_list");
        *list = nullptr;
        *count = 0;
        // The outputs are already cleared here, so a failed call leaves the caller nothing to
        // release.
        if (t().failing("schema_list")) return -1;
        const auto& schemas = t().schemas_;
        // One record more than needed, so that an empty schema list still gets a real block:
        // calloc for zero elements may return null, and the caller could not hand that back as a
        // counted release.
        auto* out = static_cast<TavikRimeSchema*>(std::calloc(schemas.size() + 1, sizeof(TavikRimeSchema)));
        for (std::size_t i = 0; i < schemas.size(); ++i)
            out[i] = TavikRimeSchema{malloc_copy(schemas[i].first), malloc_copy(schemas[i].second)};
        // Lists share the set with context records, so live_contexts() counts both.
        t().live_contexts_.insert(out);
        *list = out;
        *count = static_cast<std::int32_t>(schemas.size());
        return 0;
    }
    static void schema_list_free(TavikRimeSchema* list, std::int32_t count) {
        Lock l(t().mutex_);
        t().called("schema_list_free");
        if (!list) return;
        // Checked before anything in the list is read: a second release would otherwise touch
        // freed memory. `count` is trusted below and must be the number schema_list gave.
        if (!t().live_contexts_.erase(list)) {
            ++t().bad_releases_;
            return;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            std::free(list[i].schema_id);
            std::free(list[i].name);
        }
        std::free(list);
    }
    // A refused or unknown id leaves the current schema, the composition and `elapsed_ms`
    // untouched; a successful switch drops the composition, even when the id is already the
    // current one.
    static int select_schema(const char* id, std::int64_t* elapsed_ms) {
        Lock l(t().mutex_);
        t().called("select_schema");
        if (t().failing("select_schema") || t().refused_schemas_.count(id)) return -1;
        // Three things make an id selectable: having candidates, having been deployed, or being
        // listed. A test can therefore use a schema through add_candidates alone, without
        // add_schema.
        bool known = t().dictionary_.count(id) != 0 || t().deployed_ids_.count(id) != 0;
        for (const auto& s : t().schemas_) known = known || s.first == id;
        if (!known) return -1;
        t().current_schema_ = id;
        t().reset_composition();
        *elapsed_ms = 1;
        return 0;
    }
    static void set_option(const char* name, std::uint8_t value) {
        Lock l(t().mutex_);
        t().called("set_option");
        t().options_[name] = value != 0;
    }
    static int current_schema(char* buffer, std::uint32_t size) {
        Lock l(t().mutex_);
        t().called("current_schema");
        const std::string& id = t().current_schema_;
        // The terminator needs room too: an 8-byte id fits a buffer of 9 but fails with 8. On
        // failure the buffer is not written.
        if (t().failing("current_schema") || id.empty() || id.size() >= size) return -1;
        std::memcpy(buffer, id.c_str(), id.size() + 1);
        return 0;
    }
    static int deploy_schema(const char* path, std::int64_t* elapsed) {
        Lock l(t().mutex_);
        t().called("deploy_schema");
        const std::string name = std::filesystem::path(path).filename().string();
        // Refusals match the bare file name, whatever directory the path has. Refused files do not
        // appear in deployed().
        if (t().failing("deploy_schema") || t().refused_deploys_.count(name)) return -1;
        t().deployed_.push_back(path);
        constexpr std::string_view kSuffix = ".schema.yaml";
        // "foo.schema.yaml" has 15 bytes and the suffix 12, so the id is the first 3, "foo". Files
        // with other names deploy successfully but make no id selectable.
        if (name.ends_with(kSuffix)) t().deployed_ids_.insert(name.substr(0, name.size() - kSuffix.size()));
        *elapsed = 1;
        return 0;
    }
    // Returns 1 when the key was used and 0 when it was not. The elapsed time is added to
    // `elapsed_us`, so the caller must initialise it.
    static int process_key(std::uint32_t code, std::uint32_t mask, std::int64_t* elapsed_us) {
        Lock l(t().mutex_);
        TestRime& r = t();
        r.called("process_key");
        // Recorded before any check, so keys_sent() includes keys that are then turned down.
        r.keys_sent_.emplace_back(code, mask);
        *elapsed_us += r.elapsed_us_;
        if (r.failing("process_key") || mask != 0) return 0;
        const bool composing = !r.input_.empty();
        switch (code) {
        case kBackSpace:
            if (!composing) return 0;
            // Deleting a byte undoes every earlier selection, since consumed_ and selected_
            // describe the input as it was. With "nihao" and "ni" selected, BackSpace leaves
            // "niha" and looks candidates up from its start again. At caret 0 nothing changes, but
            // the key still counts as used.
            if (r.caret_ > 0) {
                r.input_.erase(r.caret_ - 1, 1);
                --r.caret_;
                r.consumed_ = 0;
                r.selected_.clear();
                r.highlighted_ = 0;
            }
            return 1;
        case kReturn:
            if (!composing) return 0;
            // The whole raw input is committed, including bytes whose candidate was already
            // selected.
            r.commit_ = r.input_;
            r.reset_composition();
            return 1;
        case kDown: {
            if (!composing) return 0;
            const auto n = static_cast<std::int32_t>(r.current_candidates().size());
            // Stops at the last candidate: with three, the highlight goes 0, 1, 2 and stays at 2.
            // With none it stays at 0.
            if (r.highlighted_ + 1 < n) ++r.highlighted_;
            return 1;
        }
        case kSpace:
            if (!composing) return 0;
            // With no candidates the space is swallowed and neither selects nor enters the input.
            if (!r.current_candidates().empty()) r.select(static_cast<std::size_t>(r.highlighted_));
            return 1;
        default:
            // Printable ASCII without the space, which has its own case. One key is one byte, so
            // the caret is a byte offset.
            if (code < 0x21 || code > 0x7E) return 0;
            r.input_.insert(r.caret_, 1, static_cast<char>(code));
            ++r.caret_;
            r.highlighted_ = 0;
            return 1;
        }
    }
    static int select_candidate(std::uint32_t index, std::int64_t* elapsed_us) {
        Lock l(t().mutex_);
        t().called("select_candidate");
        *elapsed_us += t().elapsed_us_;
        // The index is checked against the full candidate list, not against the limit last passed
        // to context.
        if (t().failing("select_candidate") || index >= t().current_candidates().size()) return 0;
        t().select(index);
        return 1;
    }
    static char* commit_text() {
        Lock l(t().mutex_);
        t().called("commit_text");
        // Taking the text empties commit_, so each commit is delivered once; a second call returns
        // null and leaves nothing to release.
        std::string commit = std::exchange(t().commit_, std::string());
        return commit.empty() ? nullptr : t().hand_out(commit);
    }
    // Fills a record the caller owns. Several fields are written only when they apply, so the
    // record must arrive zeroed, or context_free would free stale pointers.
    static int context(TavikRimeContext* record, std::uint32_t max) {
        Lock l(t().mutex_);
        TestRime& r = t();
        r.called("context");
        r.last_context_max_ = max;
        if (r.failing("context")) return -1;
        // The min keeps substr from throwing should consumed_ exceed the input's length.
        const std::string rest = r.input_.substr(std::min(r.consumed_, r.input_.size()));
        std::string preedit = r.preedit_override ? *r.preedit_override : r.selected_ + rest;
        const auto& candidates = r.current_candidates();
        const std::size_t n = std::min<std::size_t>(candidates.size(), max);
        record->preedit = preedit.empty() ? nullptr : malloc_copy(preedit);
        // The preview takes the first candidate, not the highlighted one, and falls back to the
        // raw rest when there is none. After selecting 你 from "nihao", with 好 first for "hao", the
        // preedit is "你hao" and the preview "你好".
        if (!r.input_.empty())
            record->commit_preview = malloc_copy(r.selected_ + (n ? candidates[0].text : rest));
        record->highlighted = r.highlighted_;
        record->input_length = r.input_length_override.value_or(static_cast<std::int32_t>(r.input_.size()));
        record->caret = r.caret_override.value_or(static_cast<std::int32_t>(r.caret_));
        if (r.preedit_caret) record->preedit_caret = *r.preedit_caret;
        record->num_candidates = static_cast<std::int32_t>(n);
        if (n) {
            record->candidates = static_cast<TavikRimeCandidate*>(std::calloc(n, sizeof(TavikRimeCandidate)));
            for (std::size_t i = 0; i < n; ++i)
                record->candidates[i] = {malloc_copy(candidates[i].text),
                                         candidates[i].comment.empty() ? nullptr : malloc_copy(candidates[i].comment)};
        }
        // Five candidates with a `max` of 3 deliver three and set `more`; the test can also force
        // it.
        record->more = (r.more || candidates.size() > n) ? 1 : 0;
        // Registered by address, so context_free must get this same record: a copy at another
        // address counts as a bad release.
        r.live_contexts_.insert(record);
        return 0;
    }
    static void context_free(TavikRimeContext* record) {
        Lock l(t().mutex_);
        t().called("context_free");
        if (!record) return;
        if (!t().live_contexts_.erase(record)) {
            ++t().bad_releases_;
            return;
        }
        std::free(record->preedit);
        std::free(record->commit_preview);
        for (std::int32_t i = 0; record->candidates && i < record->num_candidates; ++i) {
            std::free(record->candidates[i].text);
            std::free(record->candidates[i].comment);
        }
        std::free(record->candidates);
        // Only the members were freed, as the record is the caller's. Zeroing makes it ready to be
        // filled again.
        std::memset(record, 0, sizeof *record);
    }
    static int set_input(const char* input, std::int64_t* elapsed_us) {
        Lock l(t().mutex_);
        t().called("set_input");
        *elapsed_us += t().elapsed_us_;
        if (t().failing("set_input")) return 0;
        // Resets first, because selections made on the old input do not apply to the new one. A
        // commit not yet fetched survives.
        t().reset_composition();
        t().input_ = input;
        t().set_inputs_.push_back(input);
        t().caret_ = static_cast<std::uint32_t>(t().input_.size());
        return 1;
    }
    static void clear() {
        Lock l(t().mutex_);
        t().called("clear");
        t().reset_composition();
    }
    static void set_caret(std::uint32_t caret) {
        Lock l(t().mutex_);
        t().called("set_caret");
        // Clamped because inserting past the end of a std::string throws.
        t().caret_ = std::min<std::uint32_t>(caret, static_cast<std::uint32_t>(t().input_.size()));
    }
    static int main_top(char** text, double* weight, std::int32_t* whole, std::int32_t* count) {
        Lock l(t().mutex_);
        TestRime& r = t();
        r.called("main_top");
        // Keyed by the whole raw input, even after part of it has been consumed.
        auto it = r.main_tops_.find(r.input_);
        if (r.failing("main_top") || it == r.main_tops_.end()) {
            *text = nullptr;
            *weight = -1e300;
            *whole = 0;
            *count = 0;
            return -1;
        }
        const auto& candidates = r.current_candidates();
        // A scripted text wins; only an empty one falls back to the first candidate. If neither
        // gives a text, `text` is null although the call succeeds.
        std::string top = !it->second.text.empty() ? it->second.text
                          : candidates.empty()     ? std::string()
                                                   : candidates[0].text;
        *text = top.empty() ? nullptr : r.hand_out(top);
        *weight = it->second.weight;
        *whole = it->second.whole ? 1 : 0;
        *count = it->second.count;
        return 0;
    }
    static int main_top_is_user() {
        Lock l(t().mutex_);
        t().called("main_top_is_user");
        return t().user_words_.count(t().input_) ? 1 : 0;
    }
    static char* input() {
        Lock l(t().mutex_);
        t().called("input");
        // An empty input still yields an allocated string, unlike commit_text, so the result must
        // be released in every case.
        return t().hand_out(t().input_);
    }
    static int fix_select(const char* id, std::int64_t, double, double) {
        Lock l(t().mutex_);
        t().called("fix_select");
        if (t().failing("fix_select")) return -1;
        t().fix_schema_ = id;
        return 0;
    }
    // On a hit both strings are handed out, even an empty comment, and both need releasing. Time
    // is charged only on a hit.
    static int fix_suggest(char** text, char** comment, std::int64_t* elapsed_us) {
        Lock l(t().mutex_);
        t().called("fix_suggest");
        *text = nullptr;
        *comment = nullptr;
        auto it = t().fixes_.find(t().input_);
        if (t().failing("fix_suggest") || it == t().fixes_.end()) return 0;
        *text = t().hand_out(it->second.text);
        *comment = t().hand_out(it->second.comment);
        *elapsed_us += t().elapsed_us_;
        return 1;
    }
    static char* fix_commit() {
        Lock l(t().mutex_);
        t().called("fix_commit");
        ++t().fix_commits_;
        // Looked up before the reset, which clears the input used as the key. The iterator stays
        // valid because the reset does not touch fixes_.
        auto it = t().fixes_.find(t().input_);
        t().reset_composition();
        return t().hand_out(it == t().fixes_.end() ? std::string() : it->second.text);
    }
    static double fix_weight() {
        Lock l(t().mutex_);
        t().called("fix_weight");
        auto it = t().fixes_.find(t().input_);
        return it == t().fixes_.end() ? 0.0 : it->second.weight;
    }
    static int probe_select(const char* id) {
        Lock l(t().mutex_);
        t().called("probe_select");
        if (t().failing("probe_select")) return -1;
        t().probe_schema_ = id;
        return 0;
    }
    static int probe(const char* input, char** text, char** comment, double* weight, std::int32_t* whole,
                     std::int32_t* count) {
        Lock l(t().mutex_);
        t().called("probe");
        // Charged before the lookup, so misses and scripted failures cost as much as hits.
        if (t().probe_clock_) {
            t().probe_clock_->advance_us(t().probe_cost_us_);
            t().probe_clock_->advance_cpu_us(t().probe_cost_us_);
        }
        auto it = t().probes_.find(input);
        if (t().failing("probe") || it == t().probes_.end()) {
            *text = nullptr;
            *comment = nullptr;
            *weight = -1e300;
            *whole = 0;
            *count = 0;
            return -1;
        }
        *text = t().hand_out(it->second.text);
        *comment = t().hand_out(it->second.comment);
        *weight = it->second.weight;
        *whole = it->second.whole ? 1 : 0;
        *count = it->second.count;
        return 0;
    }
    // `text` is the raw input that was probed, since it serves as the key into probes_, not the
    // converted text.
    static char* probe_commit(const char* text) {
        Lock l(t().mutex_);
        t().called("probe_commit");
        t().probe_commits_.push_back(text);
        // The session commits the probe's conversion and the composition ends.
        auto it = t().probes_.find(text);
        t().reset_composition();
        return t().hand_out(it == t().probes_.end() ? std::string() : it->second.text);
    }
    static void free_string(char* text) {
        Lock l(t().mutex_);
        t().called("free_string");
        t().release(text);
    }
    static char* opencc_convert(const char* path, const char* text) {
        Lock l(t().mutex_);
        t().called("opencc_convert");
        std::string out;
        // Both the path and the complete text must match exactly. A miss or scripted failure
        // returns an allocated empty string, never null, and it must be released.
        if (auto config = t().opencc_.find(path); config != t().opencc_.end() && !t().failing("opencc_convert"))
            if (auto it = config->second.find(text); it != config->second.end()) out = it->second;
        return t().hand_out(out);
    }
};

TestRime::TestRime() {
    using E = TestRimeEntries;
    // Filled by position, so the order here must follow the order of RimeBridge's members.
    table_ = core::RimeBridge{E::startup,       E::shutdown,         E::last_error,   E::version,
                              E::startup_ms,    E::schema_list,      E::schema_list_free,
                              E::select_schema, E::set_option,       E::current_schema, E::deploy_schema,
                              E::process_key,   E::select_candidate, E::commit_text,  E::context,
                              E::context_free,  E::set_input,        E::clear,        E::set_caret,
                              E::main_top,      E::main_top_is_user, E::input,        E::fix_select,
                              E::fix_suggest,   E::fix_commit,       E::fix_weight,   E::probe_select,
                              E::probe,         E::probe_commit,     E::free_string,  E::opencc_convert};
    // Set before the table is installed, so no entry reachable through it can find a null object.
    // The destructor undoes the two steps in reverse.
    g_current = this;
    core::install_bridge_for_testing(&table_);
}

TestRime::~TestRime() {
    core::install_bridge_for_testing(nullptr);
    g_current = nullptr;
    // Frees what was never released, so a test that leaves strings live on purpose does not leak
    // them.
    for (char* s : live_strings_) std::free(s);
}

void TestRime::add_schema(const std::string& id, const std::string& name) {
    std::lock_guard l(mutex_);
    schemas_.emplace_back(id, name);
}

// Replaces any earlier list for the same prefix. An empty list still matches in lookup, and so
// hides the candidates of shorter prefixes.
void TestRime::add_candidates(const std::string& schema, const std::string& prefix, std::vector<Entry> entries) {
    std::lock_guard l(mutex_);
    dictionary_[schema][prefix] = std::move(entries);
}

void TestRime::set_main_top(const std::string& input, Top top) {
    std::lock_guard l(mutex_);
    main_tops_[input] = std::move(top);
}

void TestRime::set_probe(const std::string& input, Top top) {
    std::lock_guard l(mutex_);
    probes_[input] = std::move(top);
}

void TestRime::set_fix(const std::string& input, Fix fix) {
    std::lock_guard l(mutex_);
    fixes_[input] = std::move(fix);
}

void TestRime::set_user_word(const std::string& input, bool from_user) {
    std::lock_guard l(mutex_);
    if (from_user)
        user_words_.insert(input);
    else
        user_words_.erase(input);
}

void TestRime::set_opencc(const std::string& config_path, const std::string& text, const std::string& converted) {
    std::lock_guard l(mutex_);
    opencc_[config_path][text] = converted;
}

// The key is the whole newline-joined block, so a request matches only with the same words in the
// same order. A single word from the list is not found.
void TestRime::set_start_word_tables(const std::string& user_dir) {
    const std::string simplified = "我\n你\n这\n那\n他\n有\n因为\n我们\n所以\n不\n但\n就\n是\n好\n如果\n在";
    const std::string traditional = "我\n你\n這\n那\n他\n有\n因為\n我們\n所以\n不\n但\n就\n是\n好\n如果\n在";
    const std::filesystem::path dir = std::filesystem::path(user_dir) / "opencc";
    set_opencc((dir / "tavik_s2twp.json").string(), simplified, traditional);
    set_opencc((dir / "s2hk.json").string(), simplified, traditional);
}

// Names are not checked, and only entries that ask failing() react: failing "commit_text", for
// example, changes nothing.
void TestRime::fail(const std::string& entry, bool fails) {
    std::lock_guard l(mutex_);
    if (fails)
        failing_.insert(entry);
    else
        failing_.erase(entry);
}

int TestRime::calls(const std::string& entry) const {
    std::lock_guard l(mutex_);
    auto it = calls_.find(entry);
    return it == calls_.end() ? 0 : it->second;
}

std::vector<std::string> TestRime::log() const {
    std::lock_guard l(mutex_);
    return log_;
}

// No value means the option was never set, which differs from having been set to false.
std::optional<bool> TestRime::option(const std::string& name) const {
    std::lock_guard l(mutex_);
    auto it = options_.find(name);
    if (it == options_.end()) return std::nullopt;
    return it->second;
}

int TestRime::live_strings() const {
    std::lock_guard l(mutex_);
    return static_cast<int>(live_strings_.size());
}

int TestRime::live_contexts() const {
    std::lock_guard l(mutex_);
    return static_cast<int>(live_contexts_.size());
}

void TestRime::called(const char* entry) {
    ++calls_[entry];
    log_.emplace_back(entry);
    // The call is already counted and logged, but its work has not begun, so the hook can still
    // alter it, for instance by calling fail() for this entry. The hook runs under the lock, which
    // is recursive so that it can call entries and accessors on this thread; it must not wait for
    // another thread that needs the lock. in_hook_ stops those nested entries from starting the
    // hook again.
    if (before_call && !in_hook_) {
        in_hook_ = true;
        before_call(entry);
        in_hook_ = false;
    }
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> TestRime::keys_sent() const {
    std::lock_guard l(mutex_);
    return keys_sent_;
}

char* TestRime::hand_out(const std::string& text) {
    char* out = malloc_copy(text);
    live_strings_.insert(out);
    return out;
}

void TestRime::release(char* text) {
    if (!text) return;
    // An unknown or already released pointer is counted and left alone, so the test can report it
    // instead of crashing in free.
    if (!live_strings_.erase(text)) {
        ++bad_releases_;
        return;
    }
    std::free(text);
}

const std::vector<TestRime::Entry>* TestRime::lookup(const std::string& schema, const std::string& rest,
                                                     std::size_t* matched) const {
    auto dict = dictionary_.find(schema);
    if (dict == dictionary_.end()) return nullptr;
    // Tries the longest prefix first. With "ni" and "nihao" known, "nihaoma" is tried at 7, 6 and
    // 5 bytes and matches with `matched` 5. With whole_input_only the loop ends after the full
    // length, so the same input finds nothing. An empty `rest` never matches.
    for (std::size_t len = rest.size(); len > 0 && (len == rest.size() || !whole_input_only); --len)
        if (auto it = dict->second.find(rest.substr(0, len)); it != dict->second.end()) {
            if (matched) *matched = len;
            return &it->second;
        }
    return nullptr;
}

const std::vector<TestRime::Entry>& TestRime::current_candidates() const {
    // Static, so the returned reference stays valid when there is no list to point to.
    static const std::vector<Entry> kNone;
    if (input_.empty() || consumed_ >= input_.size()) return kNone;
    const auto* found = lookup(current_schema_, input_.substr(consumed_), nullptr);
    return found ? *found : kNone;
}

// Both callers first make sure that there are candidates, which also keeps consumed_ within the
// input for substr.
void TestRime::select(std::size_t index) {
    std::size_t matched = 0;
    const auto* candidates = lookup(current_schema_, input_.substr(consumed_), &matched);
    if (!candidates || index >= candidates->size()) return;
    if (commit_each_selection) {
        commit_ += (*candidates)[index].text;
    } else {
        selected_ += (*candidates)[index].text;
    }
    consumed_ += matched;
    highlighted_ = 0;
    // With "ni" giving 你 and "hao" giving 好, the first selection on "nihao" sets consumed_ to 2
    // and the second to 5, which commits 你好 and ends the composition. When each selection commits
    // at once, commit_ already holds the text, and assigning the empty selected_ would lose it.
    if (consumed_ >= input_.size()) {
        if (!commit_each_selection) commit_ = selected_;
        reset_composition();
    }
}

// Leaves commit_ alone: callers store the commit just before resetting, and commit_text fetches it
// afterwards.
void TestRime::reset_composition() {
    input_.clear();
    caret_ = 0;
    consumed_ = 0;
    selected_.clear();
    highlighted_ = 0;
}

}  // namespace tavik::testing
