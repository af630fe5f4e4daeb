// TestRime: the external engine bridge of the core's unit tests. It implements every bridge entry
// over a tiny in-memory dictionary the test writes, keeps the main, fix and probe sessions, and
// counts what it hands out so a test can check that the core released every string and context.
//
// Main session: letters (and other printable keys) go into the raw input at the caret; the
// candidates are the dictionary's for the longest prefix of the input not yet consumed. Selecting a
// candidate (index, or space for the highlighted one) consumes its prefix; the commit comes when the
// input is used up. BackSpace deletes before the caret, Return commits the raw input, Down moves the
// highlight. The fix and probe sessions' commits answer the scripted conversion and end the main
// composition. While installed, the core's bridge table points here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/engine/bridge.h"

namespace tavik::testing {

class TestRime {
public:
    struct Entry {
        std::string text;
        std::string comment;
    };
    // What the main or probe session answers as its top candidate for one input.
    struct Top {
        std::string text;
        std::string comment;
        double weight = 0;
        bool whole = true;
        std::int32_t count = 1;
    };
    struct Fix {
        std::string text;
        std::string comment;
        double weight = 0;
    };

    TestRime();  // installs itself as the core's bridge
    ~TestRime();
    TestRime(const TestRime&) = delete;
    TestRime& operator=(const TestRime&) = delete;

    // ---- what the test writes -------------------------------------------------------------
    void add_schema(const std::string& id, const std::string& name);
    void add_candidates(const std::string& schema, const std::string& input_prefix, std::vector<Entry> entries);
    void set_main_top(const std::string& input, Top top);  // text unused: the first candidate's is taken
    void set_probe(const std::string& input, Top top);
    void set_fix(const std::string& input, Fix fix);
    void set_user_word(const std::string& input, bool from_user = true);
    // Every probe call moves `clock` on by `us` of both CPU and wall time; null: probes are free.
    void charge_probes(base::TestClock* clock, std::int64_t us) {
        probe_clock_ = clock;
        probe_cost_us_ = us;
    }
    void set_opencc(const std::string& config_path, const std::string& text, const std::string& converted);
    void set_current_schema(const std::string& id) { current_schema_ = id; }
    // Schema switches to `id` fail; deploying a schema file whose name is `file_name` fails. A
    // deployed schema file (<id>.schema.yaml) makes its id selectable. A failing restart is
    // fail("startup") after the first start.
    void refuse_schema(const std::string& id) { refused_schemas_.insert(id); }
    void refuse_deploy(const std::string& file_name) { refused_deploys_.insert(file_name); }

    // ---- composing in the traditional schemas ----
    // Selecting a candidate commits its text at once and the rest of the input stays (a partial
    // commit), as the zhuyin and shape schemas do.
    bool commit_each_selection = false;
    // The start words of an empty field as the conversion files under `user_dir`/opencc turn them
    // into Taiwan ("tavik_s2twp.json") and Hong Kong ("s2hk.json") forms.
    void set_start_word_tables(const std::string& user_dir);
    // Candidates only for the whole rest of the input, not for its longest known prefix.
    bool whole_input_only = false;
    // Called at the start of every entry with its name (not again for entries it calls itself).
    std::function<void(const std::string& entry)> before_call;
    // The keys process_key received (code, mask) and the last candidate limit asked of context.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys_sent() const;
    std::uint32_t last_context_max() const { return last_context_max_; }

    // Scripted answers. An entry named here fails (status entries return -1, bool entries 0).
    void fail(const std::string& entry, bool failing = true);
    void set_last_error(std::optional<std::string> text) { last_error_ = std::move(text); }
    void set_startup_ms(std::int64_t ms) { startup_ms_ = ms; }
    void set_elapsed_us(std::int64_t us) { elapsed_us_ = us; }
    // Overrides of the delivered context (the raw preedit bytes, its caret, the raw caret, `more`).
    std::optional<std::string> preedit_override;
    std::optional<std::int32_t> preedit_caret;
    std::optional<std::int32_t> caret_override;
    std::optional<std::int32_t> input_length_override;
    bool more = false;

    // ---- what the test reads --------------------------------------------------------------
    int calls(const std::string& entry) const;
    std::vector<std::string> log() const;  // entry names in call order
    bool started() const { return started_; }
    std::vector<std::string> startup_dirs() const { return startup_dirs_; }
    const std::string& input() const { return input_; }
    std::uint32_t caret() const { return caret_; }
    const std::string& current_schema() const { return current_schema_; }
    std::optional<bool> option(const std::string& name) const;
    const std::string& fix_schema() const { return fix_schema_; }
    const std::string& probe_schema() const { return probe_schema_; }
    std::vector<std::string> deployed() const { return deployed_; }
    std::vector<std::string> set_inputs() const { return set_inputs_; }  // every set_input, in order
    std::vector<std::string> probe_commits() const { return probe_commits_; }
    int fix_commits() const { return fix_commits_; }
    // Strings and context records handed out and not yet released; bad releases (unknown or twice).
    int live_strings() const;
    int live_contexts() const;
    int bad_releases() const { return bad_releases_; }

    const core::RimeBridge& table() const { return table_; }

private:
    friend struct TestRimeEntries;

    void called(const char* entry);
    bool failing(const char* entry) const { return failing_.count(entry) != 0; }
    char* hand_out(const std::string& text);
    void release(char* text);
    const std::vector<Entry>* lookup(const std::string& schema, const std::string& input, std::size_t* matched) const;
    const std::vector<Entry>& current_candidates() const;
    void select(std::size_t index);
    void reset_composition();

    mutable std::recursive_mutex mutex_;
    core::RimeBridge table_;
    std::map<std::string, std::map<std::string, std::vector<Entry>>> dictionary_;
    std::vector<std::pair<std::string, std::string>> schemas_;
    std::map<std::string, Top> main_tops_, probes_;
    std::map<std::string, Fix> fixes_;
    std::set<std::string> user_words_;
    std::map<std::string, std::map<std::string, std::string>> opencc_;
    std::set<std::string> failing_;
    std::set<std::string> refused_schemas_, refused_deploys_, deployed_ids_;
    std::optional<std::string> last_error_ = std::string();
    std::int64_t startup_ms_ = 0;
    std::int64_t elapsed_us_ = 0;

    std::map<std::string, int> calls_;
    std::vector<std::string> log_;
    bool started_ = false;
    std::vector<std::string> startup_dirs_;
    std::string current_schema_;
    std::map<std::string, bool> options_;
    std::string fix_schema_, probe_schema_;
    std::vector<std::string> deployed_, probe_commits_, set_inputs_;
    int fix_commits_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys_sent_;
    std::uint32_t last_context_max_ = 0;
    bool in_hook_ = false;
    base::TestClock* probe_clock_ = nullptr;
    std::int64_t probe_cost_us_ = 0;

    // The main session.
    std::string input_;
    std::uint32_t caret_ = 0;
    std::size_t consumed_ = 0;  // input bytes taken by selected candidates
    std::string selected_;      // their texts
    std::int32_t highlighted_ = 0;
    std::string commit_;

    std::set<char*> live_strings_;
    std::set<const void*> live_contexts_;
    int bad_releases_ = 0;
};

}  // namespace tavik::testing
