// A scripted engine for the nine-key composer: answers per input string, records every call, and
// takes locks labelled as the real engine's so the lock-order check sees the composer's order.
#pragma once

#include "base/clock.h"
#include "base/named_mutex.h"
#include "core/compose/t9_compose.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::testing {

using core::Candidate;
using core::CandidatePage;
using core::InputContext;
using core::KeyOutcome;
using core::T9PendingFix;

class FakeT9Engine final : public core::T9Engine {
public:
    // What the engine answers for one replaced input.
    struct Script {
        std::string preedit;
        std::vector<Candidate> candidates;  // handed with the context
        bool more = false;
        std::vector<Candidate> all;  // the whole list candidates(limit) pages through; empty = candidates
        // The commit of select_candidate by index; absent = the candidate's text, "" = the engine
        // keeps composing the rest.
        std::map<std::uint32_t, std::string> commits;
        std::int64_t cost_ms = 0;  // time replace_input takes on the test clock
    };

    explicit FakeT9Engine(base::TestClock* clock = nullptr) : clock_(clock) {}

    void script(const std::string& input, Script s) { scripts_[input] = std::move(s); }
    // Scripts every input to one answer (a benchmark's engine).
    void script_all(Script s) { fallback_ = std::move(s); }
    void set_teach_result(bool ok) { teach_ok_ = ok; }
    void set_reading(const std::string& text, const std::string& digits, std::string reading) {
        readings_[{text, digits}] = std::move(reading);
    }
    void set_settle(std::optional<KeyOutcome> outcome) { settle_ = std::move(outcome); }
    void set_pending_fix(std::optional<T9PendingFix> fix) { fix_ = std::move(fix); }
    // The table readings() answers; its first use takes `load_ms` on the test clock, as the
    // process's table takes to load.
    void set_readings_table(const core::t9::Readings* table, std::int64_t load_ms = 0) {
        table_ = table;
        table_load_ms_ = load_ms;
    }
    // The commit of the space key; absent = the first candidate's text.
    void set_space_commit(std::optional<std::string> commit) { space_commit_ = std::move(commit); }

    // Every call, as "replace_input NI'426", "select_candidate 0", "teach 64426 你好", ...
    const std::vector<std::string>& calls() const { return calls_; }
    void forget_calls() { calls_.clear(); }
    std::vector<std::string> calls_named(const std::string& name) const;
    std::optional<bool> t9_continues() const { return continues_; }
    const std::string& input() const { return input_; }

    KeyOutcome replace_input(const std::string& input) override;
    KeyOutcome select_candidate(std::uint32_t index) override;
    KeyOutcome process_key(std::uint32_t key_code, std::uint32_t mask) override;
    CandidatePage candidates(std::uint32_t limit) override;
    void clear() override;
    InputContext snapshot() override;
    std::optional<KeyOutcome> settle() override;
    bool teach(const std::string& input, const std::string& text) override;
    std::string t9_reading(const std::string& text, const std::string& digits) override;
    void set_t9_continues(bool continues) override;
    std::optional<T9PendingFix> first_pending_fix() override;
    const core::t9::Readings* readings() override {
        if (clock_ && table_load_ms_ > 0) clock_->advance_ms(std::exchange(table_load_ms_, 0));
        return table_;
    }

private:
    const Script* current() const;
    InputContext context() const;

    base::TestClock* clock_;
    base::NamedMutex engine_lock_{"引擎锁"};
    base::NamedMutex fix_lock_{"纠错状态"};
    std::map<std::string, Script> scripts_;
    std::optional<Script> fallback_;
    std::string input_;
    bool composing_ = false;
    bool teach_ok_ = true;
    std::map<std::pair<std::string, std::string>, std::string> readings_;
    std::optional<KeyOutcome> settle_;
    std::optional<T9PendingFix> fix_;
    std::optional<bool> continues_;
    std::optional<std::string> space_commit_;
    const core::t9::Readings* table_ = nullptr;
    std::int64_t table_load_ms_ = 0;
    std::vector<std::string> calls_;
};

}  // namespace tavik::testing
