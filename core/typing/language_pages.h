// The ordering rules of the keyboard's input languages: the two-language key, the chip pages and
// the recent-languages list. Language ids are the front end's own texts, compared byte for byte;
// the one id known by value is "english". The front end owns and stores every list.
#pragma once

#include "core/interface/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

// The ids the language key may switch among: `enabled` without repeats (first kept), plus
// "english" when exactly one remains and it is not a Latin-alphabet language.
std::vector<std::string> language_key_choices(const std::vector<std::string>& enabled,
                                              const std::vector<std::string>& latin);

// What the key shows and where one tap goes; none when there is nothing to switch to.
std::optional<LanguageKey> language_key(const std::vector<std::string>& enabled, const std::vector<std::string>& latin,
                                        std::string_view current, const std::vector<std::string>& recent);

// `enabled` cut into pages of `per_page` ids (1 when 0); when it needs more than one page, the
// first holds the most relevant ids (current, then recent, then enabled), listed in table order.
std::vector<std::vector<std::string>> language_chip_pages(const std::vector<std::string>& enabled,
                                                          std::string_view current,
                                                          const std::vector<std::string>& recent,
                                                          std::uint32_t per_page);

// `used` first, then the other ids of `recent`, cut to `limit`.
std::vector<std::string> language_recent_after_use(const std::vector<std::string>& recent, std::string_view used,
                                                   std::uint32_t limit);

// The language to stay on while the external engine is down: `current` when it needs no engine,
// else the first enabled id that needs none; none when there is none (stay and tell the user).
std::optional<std::string> language_when_engine_down(const std::vector<std::string>& enabled,
                                                     std::string_view current,
                                                     const std::vector<std::string>& needs_engine);

}  // namespace tavik::core
