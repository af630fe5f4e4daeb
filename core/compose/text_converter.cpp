/*
 * Converts text between written forms through OpenCC configurations kept under a directory. The
 * free functions ask has() before convert(), so an unavailable configuration leaves text
 * unchanged, while an empty answer from an available one is passed on as empty.
 */
#include "core/compose/text_converter.h"

#include <filesystem>
#include <system_error>

#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"

namespace tavik::core {

bool BridgeConverter::has(std::string_view config) const {
    const char* version = rime().version();
    if (!version || !*version) return false;
    // With the error code, a file system error reads as a missing configuration instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(dir_) / "opencc" / std::filesystem::path(config), ec);
}

std::string BridgeConverter::convert(std::string_view config, std::string_view text) const {
    return opencc_convert(dir_, config, text);
}

std::string convert_text(const TextConverter* converter, std::string_view config, std::string_view text) {
    if (!converter || !converter->has(config)) return std::string(text);
    return converter->convert(config, text);
}

std::vector<std::string> convert_lines(const TextConverter* converter, std::string_view config,
                                       const std::vector<std::string>& texts) {
    if (texts.empty()) return {};
    if (!converter || !converter->has(config)) return texts;
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += '\n';
        joined += texts[i];
    }
    const std::string converted = converter->convert(config, joined);
    std::vector<std::string> lines;
    lines.reserve(texts.size());
    std::size_t start = 0;
    // Surplus lines are scanned but dropped. Texts should hold no line feed of their own: "a\nb"
    // and "c" would come back as "a" and "b".
    for (;;) {
        const std::size_t end = converted.find('\n', start);
        if (lines.size() < texts.size())
            lines.emplace_back(converted.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Pads a short answer with empty strings, so callers can index the result like texts.
    lines.resize(texts.size());
    return lines;
}

std::string_view form_config(TextForm form) {
    switch (form) {
        case TextForm::Taiwan: return "s2tw.json";
        case TextForm::HongKong: return "s2hk.json";
        // Breaking out to the final return also gives a value outside the enumeration a valid
        // name.
        case TextForm::Simplified: break;
    }
    return "t2s.json";
}

}  // namespace tavik::core
