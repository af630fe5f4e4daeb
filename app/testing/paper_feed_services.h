// History feed services that touch nothing: deletes do nothing, every gate is open, AI use is
// granted and no entry has cloud actions. For the views that embed the feed.
#pragma once

#include "app/pages/history/history_feed_model.h"

namespace tavik::app {

inline HistoryFeedModel::Services paperFeedServices() {
    HistoryFeedModel::Services s;
    s.deleteEntry = [](const platform::InputHistory::Entry&) {};
    s.available = [](cloud::HistoryAssistGate::Action) { return true; };
    s.aiPermission = [](std::string_view) { return platform::TavikSettings::AiPermission::granted; };
    s.actions = [](const platform::InputHistory::Entry&) { return bind::HistoryEntryActions{}; };
    return s;
}

}  // namespace tavik::app
