// Configuration of the account, route, disclosure and update operations that the service
// configuration record does not carry. Every address is configuration, never code.
#pragma once

#include <string>

namespace tavik::core {

struct AccountSettings {
    std::string international_api_base;    // the service's entry for Route::Global
    std::string mainland_api_base;          // the entry for Route::Cn (also the mainland web origin)
    std::string international_web_origin;   // account page of every account but mainland ones
    std::string appcast_url;                // ".../appcast.xml" on the update host
    std::string release_notes_url;          // ".../changelog" on the update host
    // A language-model provider processing in Singapore, named in the AI disclosure.
    std::string fourth_provider_name = "Z.ai";
};

}  // namespace tavik::core
