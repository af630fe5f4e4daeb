// The user dictionaries of the external engine: teaching phrases and terms, measuring, wiping.
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/unicode.h"
#include "base/utf8.h"
#include "core/compose/ja_conv.h"
#include "core/compose/t9.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/engine/schemas.h"

namespace tavik::core {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t TERM_READING_TRIES = 6;
constexpr std::string_view kUserDbSuffix = ".userdb";

ImeError failed(std::string text) { return ImeError{ImeError::Failed{std::move(text)}}; }

bool is_user_db(const fs::path& path) { return base::repair_utf8(path.filename().string()).ends_with(kUserDbSuffix); }

std::vector<std::string_view> split_white(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// The readings of every character of `term`, or nullopt when one has none (or the term is empty).
std::optional<std::vector<std::vector<std::string_view>>> term_readings(const t9::Readings& table,
                                                                       std::string_view term) {
    std::vector<std::vector<std::string_view>> out;
    for (base::ScalarReader r(term); auto s = r.next();) {
        auto field = table.lookup(s->value);
        if (!field) return std::nullopt;
        out.push_back(split_white(*field));
        if (out.back().empty()) return std::nullopt;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string join_readings(const std::vector<std::vector<std::string_view>>& readings, std::size_t position,
                          std::size_t choice) {
    std::string out;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i) out += '\'';
        out += readings[i][i == position ? choice : 0];
    }
    return out;
}

}  // namespace

bool ImeEngine::teach(const std::string& input, const std::string& text) {
    std::lock_guard engine(core_->bridge);
    {
        std::lock_guard fix(core_->fix_lock);
        core_->fix.reset();
    }
    return rime_teach_phrase(input, text);
}

TermLearning ImeEngine::learn_terms(const std::vector<std::string>& terms) {
    EngineCore& core = *core_;
    const t9::Readings* table = t9::Readings::shared(core.prebuilt_dir);
    if (!table) return {};
    std::lock_guard engine(core.bridge);
    if (rime_context(HEAD_CANDIDATES).input_length != 0) return {};  // the user is composing
    {
        std::lock_guard fix(core.fix_lock);
        core.fix.reset();
    }
    const std::string noted = rime_current_schema();
    const bool switched = noted != kPinyinSchema;
    if (switched) {
        std::int64_t ignored = 0;
        if (rime().select_schema(std::string(kPinyinSchema).c_str(), &ignored) != 0) return {};
    }

    TermLearning result{};
    for (const std::string& term : terms) {
        ++result.processed;
        const auto readings = term_readings(*table, term);
        if (!readings) continue;
        // First readings everywhere, then each further reading of each position in turn.
        std::uint32_t attempts = 0;
        bool taught = false;
        auto attempt = [&](std::size_t position, std::size_t choice) {
            ++attempts;
            taught = rime_teach_phrase(join_readings(*readings, position, choice), term);
            return taught || attempts == TERM_READING_TRIES;
        };
        bool done = attempt(readings->size(), 0);
        for (std::size_t p = 0; !done && p < readings->size(); ++p)
            for (std::size_t c = 1; !done && c < (*readings)[p].size(); ++c) done = attempt(p, c);
        if (taught) ++result.learned;
    }

    if (switched) {
        std::int64_t ignored = 0;
        if (rime().select_schema(noted.c_str(), &ignored) != 0) {
            // The main session stays on pinyin: bring the fix and probe sessions and the tuning with it.
            follow_schema(core, kPinyinSchema, std::string(kPinyinSchema));
        }
    }
    return result;
}

std::uint64_t ImeEngine::user_data_bytes() {
    std::lock_guard engine(core_->bridge);
    std::error_code ec;
    fs::directory_iterator it(core_->user_dir, ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        if (!is_user_db(path)) continue;
        // A link is never measured through: it may lead anywhere, also back into this folder.
        std::error_code kind_ec;
        if (fs::is_directory(fs::symlink_status(path, kind_ec)) && !kind_ec) total += dir_bytes(path);
    }
    return total;
}

base::Result<void, ImeError> ImeEngine::clear_user_dictionary() {
    EngineCore& core = *core_;
    std::lock_guard engine(core.bridge);
    // The learning lives in the running sessions too: deleting the files alone would not clear it.
    rime().shutdown();
    ja_conv::clear_user_learning(core.user_dir);

    std::optional<ImeError> first_error;
    std::error_code ec;
    fs::directory_iterator it(core.user_dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) first_error = failed(ec.message());
    for (; !ec && !first_error && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        if (!is_user_db(path)) continue;
        std::error_code kind_ec;
        const fs::file_status status = fs::symlink_status(path, kind_ec);
        std::error_code remove_ec;
        // A link is removed itself, never followed: its target may lie outside the user directory.
        if (!kind_ec && fs::is_directory(status))
            fs::remove_all(path, remove_ec);
        else
            fs::remove(path, remove_ec);
        if (remove_ec) first_error = failed("删 " + path.string() + " 失败：" + remove_ec.message());
    }

    // The engine starts again whatever happened above: a stopped engine behind a live handle would
    // be driven by every later key.
    base::Result<void, std::string> restarted;
    {
        std::lock_guard fix(core.fix_lock);
        core.fix.fix_ready = false;
        core.fix.tuning.reset();
        core.fix.reset();
        mark_bridge_stopped(false);
        restarted = rime_startup(core.shared_dir, core.user_dir, core.prebuilt_dir);
        if (!restarted) mark_bridge_stopped(true);
    }
    if (first_error) return base::failure(std::move(*first_error));
    if (!restarted) return base::failure(failed(restarted.error()));
    return {};
}

}  // namespace tavik::core
