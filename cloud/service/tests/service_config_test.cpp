// Service configuration: the deployment file and environment, and the per-route record.
#include "cloud/service/service_config.h"

#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace tavik::cloud {
namespace {

namespace fs = std::filesystem;

// Exercises CloudConfig against real files in a temporary config home and container. Loading cases
// write service.json, set variables over it and look at the merged addresses or the error. Record
// cases fill the addresses by hand, then check the resulting ServiceConfig and what was created on
// disk, including permission bits.
class ServiceConfigTest : public tavik::testing::TempContainerTest {
protected:
    // Opening the stream truncates the file, so a test can call this repeatedly and each text
    // fully replaces the last.
    void writeFile(const std::string& text) {
        fs::create_directories(temp_.config_home() / "tavik");
        std::ofstream(temp_.config_home() / "tavik" / "service.json") << text;
    }
    // Masks off the file type bits, so the result compares directly with values such as 0700.
    static int mode(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(ServiceConfigTest, FileThenEnvironmentOverEachValue) {
    writeFile(R"({"internationalApiBase":"https://g.example","mainlandApiBase":"https://c.example",)"
              R"("anonKey":"file-key","redirectHost":"www.example","clientId":"cid"})");
    temp_.set_env("TAVIK_ANON_KEY", "env-key");
    temp_.set_env("TAVIK_CLIENT_ID", "");  // set but empty: the file's value stays
    auto a = CloudConfig::load();
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->internationalApiBase, "https://g.example");
    EXPECT_EQ(a->anonKey, "env-key");
    EXPECT_EQ(a->clientId, "cid");
    // Neither the file nor the environment names this member, so the default from the struct
    // survives the load.
    EXPECT_EQ(a->fourthProviderName, "Z.ai");
    EXPECT_EQ(CloudConfig::redirectUri(*a), "https://www.example/oauth/keyboard/callback");
}

TEST_F(ServiceConfigTest, NoFileGivesEnvironmentOnly) {
    temp_.set_env("TAVIK_API_BASE_CN", "https://cn.example");
    auto a = CloudConfig::load();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mainlandApiBase, "https://cn.example");
    EXPECT_EQ(a->internationalApiBase, "");
}

TEST_F(ServiceConfigTest, BrokenFilesAreErrorsThatQuoteNothing) {
    // In order: a duplicate member, a value that is not a string, a name wrong only in its case, a
    // top-level array, and truncated JSON. The texts that hold a secret also check that the
    // message does not repeat it.
    for (std::string text : {R"({"anonKey":"secret-value","anonKey":"x"})", R"({"anonKey":7})",
                             R"({"anonkey":"secret-value"})", R"(["secret-value"])", "{"}) {
        writeFile(text);
        auto a = CloudConfig::load();
        ASSERT_FALSE(a) << text;
        EXPECT_EQ(a.error().message.find("secret-value"), std::string::npos) << a.error().message;
    }
}

TEST_F(ServiceConfigTest, RecordPerRouteDiffersInApiBaseOnly) {
    ServiceAddresses a;
    a.internationalApiBase = "https://g.example";
    a.mainlandApiBase = "https://c.example";
    a.anonKey = "k";
    a.clientId = "c";
    a.googleClientId = "g";
    a.redirectHost = "www.example";
    auto global = CloudConfig::serviceConfig(bind::Route::global, a);
    auto cn = CloudConfig::serviceConfig(bind::Route::cn, a);
    ASSERT_TRUE(global && cn);
    EXPECT_EQ(global->apiBase, "https://g.example");
    EXPECT_EQ(cn->apiBase, "https://c.example");
    // Copying the one field that may differ and comparing whole records makes any other difference
    // between the routes fail, including one in a field added later.
    auto same = *cn;
    same.apiBase = global->apiBase;
    EXPECT_EQ(same, *global);
    EXPECT_EQ(global->lockPath, (temp_.container() / "auth" / "refresh.lock").string());
    EXPECT_EQ(global->outboxDir, (temp_.container() / "outbox").string());
    EXPECT_EQ(global->redirectUri, "https://www.example/oauth/keyboard/callback");
    // The outbox lies in the container root, not under auth; auth is left to the core.
    EXPECT_TRUE(fs::is_directory(temp_.container() / "outbox"));
    EXPECT_EQ(mode(temp_.container() / "outbox"), 0700);
    // lockPath already names a file under auth, yet building the record must not create that
    // directory.
    EXPECT_FALSE(fs::exists(temp_.container() / "auth"));
}

TEST_F(ServiceConfigTest, ExistingOutboxIsNarrowedAndKeepsItsContent) {
    const auto outbox = temp_.container() / "outbox";
    fs::create_directories(outbox);
    // The entry shows that narrowing changes the mode in place and does not recreate the
    // directory.
    std::ofstream(outbox / "entry.json") << "{}";
    ::chmod(outbox.c_str(), 0755);
    EXPECT_EQ(CloudConfig::outboxDirectory(temp_.container()), outbox);
    EXPECT_EQ(mode(outbox), 0700);
    EXPECT_TRUE(fs::exists(outbox / "entry.json"));
}

TEST_F(ServiceConfigTest, NoContainerNoRecord) {
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    EXPECT_FALSE(CloudConfig::serviceConfig(bind::Route::global, ServiceAddresses{}));
}

}  // namespace
}  // namespace tavik::cloud
