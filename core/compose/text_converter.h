// Conversion between the Simplified and Traditional written forms, by configuration name
// ("t2s.json", "s2tw.json", "s2hk.json", "tavik_s2twp.json"). Ranking treats a configuration
// with no converter as the identity: without the conversion component every text would come
// back empty and handwriting and followers would offer nothing. A converter that exists and
// answers "" still means "no such text".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/interface/records.h"

namespace tavik::core {

class TextConverter {
public:
    virtual ~TextConverter() = default;
    // Whether a converter exists for `config`.
    virtual bool has(std::string_view config) const = 0;
    // `text` converted; empty on failure. Line feeds are kept, one line out per line in.
    virtual std::string convert(std::string_view config, std::string_view text) const = 0;
};

// The engine bridge's conversion entry over `<dir>/opencc/<config>`. A configuration exists when
// a bridge with an engine behind it is in force (the stub reports no version) and its file is
// present.
class BridgeConverter final : public TextConverter {
public:
    explicit BridgeConverter(std::string dir) : dir_(std::move(dir)) {}
    bool has(std::string_view config) const override;
    std::string convert(std::string_view config, std::string_view text) const override;

private:
    std::string dir_;
};

// `text` through `config`, or unchanged when `converter` is null or has no such configuration.
std::string convert_text(const TextConverter* converter, std::string_view config, std::string_view text);

// Several texts in one conversion: joined with line feeds and split at every line feed of the
// answer; the i-th line belongs to the i-th text and a text without a line reads as empty. No
// texts, no call. Unchanged when there is no converter for `config`.
std::vector<std::string> convert_lines(const TextConverter* converter, std::string_view config,
                                       const std::vector<std::string>& texts);

// The configuration that writes model text (Simplified) in `form`.
std::string_view form_config(TextForm form);

}  // namespace tavik::core
