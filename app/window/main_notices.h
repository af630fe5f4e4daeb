// The notice centre of the main window: the one setup notice while the app is not ready to
// dictate, and the ids the user has seen (kept in the standard domain across launches). Main
// thread only.
#pragma once

#include "os/defaults/defaults.h"
#include "os/observe/signal.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavik::app {

class AppModelInterface;
class AccountModelInterface;

class MainNotices {
public:
    struct Item {
        enum class Target { setup };
        std::string id;
        std::string text;  // shown as it is (plain text)
        Target target = Target::setup;
        bool operator==(const Item&) const = default;
    };

    static constexpr std::string_view seenKey = "mac.notices.seen";
    static constexpr std::string_view setupId = "setup";

    // Loads `seen` from `defaults`; only a list of strings counts, anything else reads as empty.
    explicit MainNotices(std::shared_ptr<os::defaults::Defaults> defaults);

    // Rebuilds the list: empty when the app is ready, else the setup notice with the status line.
    // Announces a change every time, equal list or not.
    void refresh(AppModelInterface& model, AccountModelInterface& account);
    bool hasUnseen() const;
    // `seen` becomes exactly the listed ids (unlisted ones are forgotten) and is stored.
    void markSeen();

    const std::vector<Item>& items() const { return items_; }
    const std::set<std::string>& seen() const { return seen_; }
    // After every refresh and mark-seen.
    os::observe::Signal<>& changed() { return changed_; }

private:
    std::shared_ptr<os::defaults::Defaults> defaults_;
    std::vector<Item> items_;
    std::set<std::string> seen_;
    os::observe::Signal<> changed_;
};

}  // namespace tavik::app
