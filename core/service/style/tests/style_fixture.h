// Set-up shared by the writing-style operation tests: a service context over the scripted
// transport and the fake session store (virtual clock) in a private directory, with helpers to
// sign in, enable learning and lay down sample files.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gmock/gmock.h>

#include "base/base64.h"
#include "core/service/style/style_operations.h"
#include "testing/service/fake_session_store.h"
#include "testing/service/scripted_transport.h"
#include "testing/temp_container.h"

namespace tavik::core::style::test {

namespace fs = std::filesystem;
using testing::ScriptedAnswer;

inline constexpr const char* kBase = "https://api.example.test";
// 2024-04-05T19:34:38.901Z. The learning tests write out times relative to this instant, so
// changing it means changing their literals too.
inline constexpr std::int64_t kStart = 1'712'345'678'901;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The transport and the store share one clock, so advancing it moves the whole service. Tests keep
// the concrete pointers to script answers and read requests, while core holds the same objects.
class StyleServiceTest : public ::testing::Test {
protected:
    StyleServiceTest() {
        time = std::make_shared<testing::LocalTime>(kStart);
        transport = std::make_shared<testing::ScriptedTransport>(time);
        store = std::make_shared<testing::FakeSessionStore>(time);
        core.config.api_base = kBase;
        core.config.anon_key = "anon-key";
        core.config.client_id = "client-1";
        core.config.redirect_uri = "https://web.example.test/oauth/keyboard/callback";
        core.config.google_client_id = "1234-abcd.apps.example.com";
        // The lock and the outbox lie under the temporary directory, so a test never meets files
        // left by another.
        core.config.lock_path = (temp.root() / "auth" / "refresh.lock").string();
        core.config.outbox_dir = (temp.root() / "auth" / "outbox").string();
        core.transport = transport;
        core.store = store;
    }

    SessionTokens sign_in(const std::string& user = "u1") {
        SessionTokens t;
        t.refresh_token = "r-" + user;
        // Three parts joined by dots, with only the middle one built per user. The name goes into
        // the JSON unescaped, so it must not contain a quote or backslash.
        t.access_token = "eyJhbGciOiJIUzI1NiJ9." +
                         base::base64url_encode(R"({"sub":")" + user + R"(","session_id":"s-)" + user +
                                                R"(","role":"authenticated"})") +
                         ".c2ln";
        // A hundred days ahead, so tests that move the clock by hours don't meet an expired token.
        // The LL matters: the product, 8,640,000,000, doesn't fit in 32 bits.
        t.expires_at_ms = time->now_ms() + 100LL * 24 * 3'600'000;
        t.user_id = user;
        t.session_id = "s-" + user;
        t.email = user + "@example.test";
        t.issuer = SessionIssuer::OAuth;
        store->put(t);
        store->set_ai_allowed(user, true);
        return t;
    }

    // Signed in with learning switched on.
    void enable(const std::string& user = "u1") {
        sign_in(user);
        // Begins from the default and overwrites what was saved, so calling enable again also
        // clears retry times, pending requests and learning history. Table-driven tests depend on
        // this between rows.
        StyleState s = default_style_state(user);
        s.enabled = true;
        files().save_style_state(s);
    }

    StyleFiles files() const { return style_files(core); }
    std::optional<StyleState> state() const { return files().load_style_state(); }

    // A sample file laid down directly, `age_ms` old.
    fs::path sample(const std::string& id, std::int64_t age_ms, const std::string& text = "t",
                    const std::string& user = "u1", const std::string& kind = "voice") {
        EXPECT_TRUE(files().ensure_samples_dir().ok());
        std::int64_t at = time->now_ms() - age_ms;
        // The name and the contents carry the same time, as both use this value.
        fs::path p = files().samples_dir() / sample_file_name(at, id);
        EXPECT_TRUE(files().write_style_sample(p, Sample{user, kind, text, at}).ok());
        return p;
    }
    std::vector<std::string> sample_names() const {
        std::vector<std::string> out;
        // With an error code, a missing directory gives an empty list and doesn't throw.
        std::error_code ec;
        for (fs::directory_iterator it(files().samples_dir(), ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().string());
        // Directory order is unspecified. Sorting by name puts the oldest sample first, thanks to
        // the padded time.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string url(const std::string& path) const { return std::string(kBase) + "/" + path; }

    // Declared first so that it is destroyed last, after the members that may use the directory.
    testing::TempContainer temp;
    std::shared_ptr<testing::LocalTime> time;
    std::shared_ptr<testing::ScriptedTransport> transport;
    std::shared_ptr<testing::FakeSessionStore> store;
    ServiceCore core;
};

}  // namespace tavik::core::style::test
