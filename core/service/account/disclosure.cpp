// The AI disclosure.
#include "core/service/account/disclosure.h"

#include <algorithm>

#include "core/service/token_exchange.h"

namespace tavik::core {

// The order counts: disclosure_from keeps it within each kind, apart from moving mainland rows to
// the front for mainland users.
std::vector<Provider> disclosure_providers(const std::string& fourth_provider_name) {
    return {
        {"Prime Intellect", AiRegion::UnitedStates, AiProcessing::SpeechRecognition},
        {"SiliconFlow", AiRegion::ChinaMainland, AiProcessing::SpeechRecognition},
        {"DeepSeek", AiRegion::ChinaMainland, AiProcessing::LanguageModel},
        {fourth_provider_name, AiRegion::Singapore, AiProcessing::LanguageModel},
        {"Qwen", AiRegion::ChinaMainland, AiProcessing::LanguageModel},
    };
}

AiDisclosure disclosure_from(bool mainland, const std::vector<Provider>& providers) {
    AiDisclosure d;
    if (mainland)
        for (const Provider& p : providers)
            if (p.region != AiRegion::ChinaMainland) d.overseas_recipients.push_back(AiRecipient{p.name, p.region});

    // This list sets the order of the lines; a kind without providers gets no line.
    for (AiProcessing kind : {AiProcessing::SpeechRecognition, AiProcessing::LanguageModel}) {
        std::vector<const Provider*> rows;
        for (const Provider& p : providers)
            if (p.kind == kind) rows.push_back(&p);
        if (rows.empty()) continue;
        // Stable, so each group keeps its order: mainland, Singapore, mainland becomes mainland,
        // mainland, Singapore.
        if (mainland)
            std::stable_partition(rows.begin(), rows.end(),
                                  [](const Provider* p) { return p->region == AiRegion::ChinaMainland; });
        AiProcessorLine line{kind, {}};
        for (const Provider* p : rows) {
            AiProcessorEntry entry;
            // Only overseas processors shown to mainland users are named. Unnamed entries of one
            // region compare equal, so the check below merges them: two mainland language models
            // become one entry.
            if (mainland && p->region != AiRegion::ChinaMainland) entry.name = p->name;
            entry.region = p->region;
            if (std::find(line.entries.begin(), line.entries.end(), entry) == line.entries.end())
                line.entries.push_back(std::move(entry));
        }
        d.lines.push_back(std::move(line));
    }
    return d;
}

AiDisclosure ai_disclosure(const ServiceCore& core, const AccountSettings& settings) {
    // Follows the current route, not the stored account's region as age_confirm_url does.
    return disclosure_from(current_route(core) == Route::Cn, disclosure_providers(settings.fourth_provider_name));
}

}  // namespace tavik::core
