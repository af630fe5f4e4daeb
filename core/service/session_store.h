// The application's session store as the core calls it: the one stored session shared by every
// process of the application group, the core's only clock, and the user's AI-processing setting.
// A failure inside an implementation is not reported to the core (the process ends).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/interface/records.h"

namespace tavik::core {

class SessionStore {
public:
    virtual ~SessionStore() = default;

    virtual std::optional<SessionTokens> load() = 0;
    virtual void save(const SessionTokens& tokens) = 0;
    virtual void clear() = 0;
    // Wakes the other processes: the stored session changed (no data).
    virtual void notify() = 0;
    // Milliseconds since 1970 UTC.
    virtual std::int64_t now_ms() = 0;
    // The user's own AI-processing setting; a user who never answered counts as not allowed.
    virtual bool ai_processing_allowed(const std::string& user_id) = 0;
    // Kept for the boundary's callback table; the core never asks for the time zone.
    virtual std::string time_zone() { return {}; }
};

}  // namespace tavik::core
