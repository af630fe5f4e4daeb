/*
 * Keeps the notices and the seen ids apart: a notice is unseen while its id is missing from the
 * set, so a new status line under the same id stays seen.
 */
#include "app/window/main_notices.h"

#include "app/shell/app_model_interface.h"
#include "platform/trace/trace_log.h"

namespace tavik::app {

MainNotices::MainNotices(std::shared_ptr<os::defaults::Defaults> defaults) : defaults_(std::move(defaults)) {
    if (!defaults_) return;
    if (auto list = defaults_->string_list(seenKey)) seen_.insert(list->begin(), list->end());
}

void MainNotices::refresh(AppModelInterface& model, AccountModelInterface&) {
    std::vector<Item> next;
    if (!model.isReady()) next.push_back(Item{std::string(setupId), model.statusLine(), Item::Target::setup});
    items_ = std::move(next);
    changed_.emit();
}

bool MainNotices::hasUnseen() const {
    for (const Item& item : items_) {
        if (!seen_.contains(item.id)) return true;
    }
    return false;
}

void MainNotices::markSeen() {
    std::set<std::string> listed;
    for (const Item& item : items_) listed.insert(item.id);
    // Replacing, not merging, means that marking an empty list forgets setupId, so the setup
    // notice counts as unseen when it next appears.
    seen_ = std::move(listed);
    if (defaults_) {
        if (!defaults_->set(seenKey, os::defaults::StringList(seen_.begin(), seen_.end()))) {
            platform::TraceLog::note("Mac 通知已读没记上");
        }
    }
    changed_.emit();
}

}  // namespace tavik::app
