// Saves chosen history entries to the user's cloud folder, one batch at a time, and publishes the
// outcome of the current batch only. A batch belongs to the launch that started it: a reset or a
// newer launch makes its outcome stale, and it stops before its next entry once the signed-in user
// changed or the model was reset. Main thread only.
#pragma once

#include "app/pages/history/history_save_model_interface.h"
#include "platform/settings/tavik_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavik::app {

class HistorySaveModel final : public HistorySaveModelInterface {
public:
    using Job = cloud::HistorySaving::Job;
    using Run = std::function<void(std::vector<Job> jobs, bool aiProcessing, std::function<bool()> isCurrent,
                                   std::function<void(Report)> done)>;

    struct Options {
        Run run;  // empty: HistorySaving::run
        std::function<platform::TavikSettings::AiPermission(std::string_view userId)> permission;  // empty: TavikSettings
        std::function<std::string()> newId;  // empty: a random UUID
    };

    HistorySaveModel();
    explicit HistorySaveModel(Options options);
    ~HistorySaveModel() override = default;

    void start(std::vector<platform::InputHistory::Entry> entries, AccountModelInterface& account) override;
    void retry(const Report& report, AccountModelInterface& account) override;
    void reset() override;

    std::uint64_t generation() const { return generation_; }

private:
    void proceed(std::vector<platform::InputHistory::Entry> entries, AccountModelInterface& account);
    void launch(std::vector<Job> jobs, std::string id, int carried, AccountModelInterface& account);

    Options options_;
    std::uint64_t generation_ = 0;
    // Completions hold a weak copy: a model gone meanwhile is left alone.
    std::shared_ptr<HistorySaveModel*> alive_ = std::make_shared<HistorySaveModel*>(this);
};

}  // namespace tavik::app
