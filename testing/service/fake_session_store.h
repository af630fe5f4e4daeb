// A SessionStore for the core's tests: the session, the AI-processing answers and counters of
// save, clear and notify, with the virtual time as its clock. `shared()` keeps the session and
// counters in a mapping made before fork(), so forked processes see one stored session, as
// processes of the application group see one keychain item.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/service/session_store.h"
#include "testing/service/virtual_time.h"

namespace tavik::testing {

class FakeSessionStore final : public core::SessionStore {
public:
    // One process.
    explicit FakeSessionStore(std::shared_ptr<VirtualTime> time);
    // Shared with the processes forked after this call.
    static std::shared_ptr<FakeSessionStore> shared(std::shared_ptr<VirtualTime> time);
    ~FakeSessionStore() override;

    std::optional<core::SessionTokens> load() override;
    void save(const core::SessionTokens& tokens) override;
    void clear() override;
    void notify() override;
    std::int64_t now_ms() override { return time_->now_ms(); }
    bool ai_processing_allowed(const std::string& user_id) override;

    // Test set-up without counting.
    void put(std::optional<core::SessionTokens> tokens);
    void set_ai_allowed(const std::string& user_id, bool allowed);

    int saves() const;
    int clears() const;
    int notifies() const;
    int ai_questions() const;

private:
    struct Shared;
    FakeSessionStore(std::shared_ptr<VirtualTime> time, Shared* shared, bool owns_mapping);

    std::shared_ptr<VirtualTime> time_;
    Shared* state_;
    bool mapped_;
    mutable std::mutex ai_mutex_;
    std::map<std::string, bool> ai_allowed_;
    int ai_questions_ = 0;
};

}  // namespace tavik::testing
