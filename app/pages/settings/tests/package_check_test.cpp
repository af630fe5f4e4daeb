#include "app/pages/settings/appcast.h"
#include "app/pages/settings/package_check.h"
#include "base/base64.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <string>

namespace tavik::app {
namespace {

// A fresh Ed25519 key pair, made here rather than by the code under test.
struct KeyPair {
    std::string rawPublic;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};

    KeyPair() {
        EVP_PKEY* made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &made);
        key.reset(made);
        rawPublic.resize(32);
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(made, reinterpret_cast<unsigned char*>(rawPublic.data()), &len);
    }
    std::string sign(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        std::string sig(64, '\0');
        size_t len = 64;
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return base::base64_encode(sig);
    }
};

class PackageCheckTest : public testing::TempContainerTest {};

TEST_F(PackageCheckTest, VerifiesTheWholeFileAgainstLengthAndSignature) {
    KeyPair keys;
    const std::string package = "!<arch>\ndebian-binary   package body";
    const AppcastItem good{"1.5", "https://updates.tavik.test/tavik_1.5.deb", package.size(), "application/vnd.debian.binary-package",
                           "215", "1.5.0", keys.sign(package), ""};
    struct Case {
        const char* name;
        std::string contents;
        AppcastItem item;
        std::string key;
        std::optional<std::string> problem;
    };
    std::string flipped = package;
    flipped[10] ^= 0x01;
    AppcastItem longer = good;
    longer.length += 1;
    AppcastItem garbled = good;
    garbled.edSignature = "bm90IGEgc2lnbmF0dXJl";
    const Case cases[] = {
        {"good", package, good, keys.rawPublic, std::nullopt},
        {"flipped byte", flipped, good, keys.rawPublic, "更新包签名不对"},
        {"wrong length", package, longer, keys.rawPublic, "更新包大小不对"},
        {"other key", package, good, KeyPair().rawPublic, "更新包签名不对"},
        {"short signature", package, garbled, keys.rawPublic, "更新包签名格式不对"},
        {"short key", package, good, "abc", "更新公钥不对"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = temp_.root() / "pkg.deb.part";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
        EXPECT_EQ(verifyPackage(file, c.item, c.key), c.problem);
    }
    EXPECT_TRUE(verifyPackage(temp_.root() / "missing", good, keys.rawPublic).has_value());
}

TEST_F(PackageCheckTest, BadDownloadsAreDeletedGoodOnesKeptPrivate) {
    KeyPair keys;
    const std::string package = "package body";
    const AppcastItem item{"", "https://u.test/t.deb", package.size(), "", "2", "2.0", keys.sign(package), ""};
    temp_.set_env("XDG_CACHE_HOME", (temp_.root() / "cache").string());
    const auto dir = prepareUpdateDirectory();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, temp_.root() / "cache" / "tavik" / "updates");
    EXPECT_EQ(std::filesystem::status(*dir).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    const auto part = *dir / "t.deb.part";
    std::ofstream(part, std::ios::binary) << "package bodY";
    CheckedPackage bad = acceptDownload(part, item, keys.rawPublic);
    EXPECT_FALSE(bad.file);
    EXPECT_EQ(bad.problem, "更新包签名不对");
    EXPECT_FALSE(std::filesystem::exists(part));

    std::ofstream(part, std::ios::binary) << package;
    CheckedPackage good = acceptDownload(part, item, keys.rawPublic);
    ASSERT_TRUE(good.file) << good.problem;
    EXPECT_EQ(*good.file, *dir / "t.deb");
    EXPECT_EQ(std::filesystem::status(*good.file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(PackageItems, RefusesWhatMayNotBeDownloaded) {
    AppcastItem item{"", "https://updates.tavik.test/a.deb", 10, "", "2", "", "c2ln", ""};
    EXPECT_EQ(itemProblem(item), std::nullopt);
    item.url = "http://updates.tavik.test/a.deb";
    EXPECT_TRUE(itemProblem(item).has_value());
    item.url = "https://updates.tavik.test/a.deb";
    item.length = kMaxPackageBytes + 1;
    EXPECT_TRUE(itemProblem(item).has_value());
    item.length = 0;
    EXPECT_TRUE(itemProblem(item).has_value());
    item.length = 10;
    item.edSignature.clear();
    EXPECT_TRUE(itemProblem(item).has_value());
}

TEST(PackageItems, KeysAndBuilds) {
    EXPECT_EQ(decodePublicKey(base::base64_encode(std::string(32, 'k'))), std::string(32, 'k'));
    EXPECT_EQ(decodePublicKey(base::base64_encode(std::string(31, 'k'))), std::nullopt);
    EXPECT_EQ(decodePublicKey("not base64!"), std::nullopt);

    EXPECT_LT(compareBuilds("9", "10"), 0);
    EXPECT_EQ(compareBuilds("1.2", "1.2.0"), 0);
    EXPECT_GT(compareBuilds("1.10", "1.9"), 0);
    EXPECT_EQ(compareBuilds("007", "7"), 0);

    std::vector<AppcastItem> items(3);
    items[0].version = "210";
    items[1].version = "215";
    items[2].version = "212";
    EXPECT_EQ(newestAbove(items, "212")->version, "215");
    EXPECT_EQ(newestAbove(items, "215"), std::nullopt);
    EXPECT_EQ(newestAbove(items, "?")->version, "215");
}

TEST(AppcastParse, ReadsEnclosuresAndRejectsMalformedXml) {
    const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:up="https://updates.tavik.test/ns">
  <channel><title>Tavik</title>
    <item><title>1.5</title>
      <up:releaseNotesLink>https://updates.tavik.test/changelog</up:releaseNotesLink>
      <enclosure url="https://updates.tavik.test/tavik_1.5.deb" length="1234" type="application/vnd.debian.binary-package"
                 up:version="215" up:shortVersionString="1.5.0" up:edSignature="c2ln"/></item>
    <item><title>no package</title></item>
    <item><title>bad length</title><enclosure url="https://u.test/x.deb" length="12x" up:version="216"/></item>
  </channel></rss>)";
    AppcastParse parsed = parseAppcast(xml);
    ASSERT_TRUE(parsed.appcast) << parsed.error;
    ASSERT_EQ(parsed.appcast->items.size(), 2u);
    EXPECT_EQ(parsed.appcast->items[0],
              (AppcastItem{"1.5", "https://updates.tavik.test/tavik_1.5.deb", 1234, "application/vnd.debian.binary-package",
                           "215", "1.5.0", "c2ln", "https://updates.tavik.test/changelog"}));
    EXPECT_EQ(parsed.appcast->items[1].length, 0u);

    EXPECT_FALSE(parseAppcast("<rss><channel><item></channel></rss>").appcast);
    EXPECT_FALSE(parseAppcast("<feed></feed>").appcast);
    EXPECT_FALSE(parseAppcast("").appcast);
}

}  // namespace
}  // namespace tavik::app

#include "app/pages/settings/update_offer.h"
#include "app/testing/fake_prompt_presenter.h"
#include "app/testing/fake_url_opener.h"
#include "os/dispatch/manual_executor.h"

namespace tavik::app {
namespace {

struct FakeFiles final : LocalFileOpener {
    bool installer = true;
    std::vector<std::string> opened;
    bool hasPackageInstaller() override { return installer; }
    bool openFile(const std::filesystem::path& f) override {
        opened.push_back("file " + f.string());
        return true;
    }
    bool openFolder(const std::filesystem::path& f) override {
        opened.push_back("folder " + f.string());
        return true;
    }
};

TEST(UpdateOffer, InstallHandsOverOnlyTheVerifiedFile) {
    struct Case {
        const char* name;
        bool installer;
        std::optional<std::size_t> button;
        std::vector<std::string> files;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {"install", true, 0, {"file /c/updates/tavik_1.5.deb"}, {}},
        {"later", true, 1, {}, {}},
        {"closed", true, std::nullopt, {}, {}},
        {"no installer", false, 0, {"folder /c/updates"}, {"https://updates.tavik.test/changelog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::dispatch::ManualExecutor main;
        os::dispatch::ScopedMainExecutor scoped(main);
        os::frontmost::FakeFrontmost frontmost;
        FakePromptPresenter presenter;
        SystemPrompt prompts(presenter, frontmost);
        FakeFiles files;
        files.installer = c.installer;
        FakeUrlOpener urls;
        presenter.script(c.button);
        offerUpdate(prompts, "1.5.0", "/c/updates/tavik_1.5.deb", "https://updates.tavik.test/changelog", files, urls);
        main.run_pending();
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.shown()[0].message, "有新版本 1.5.0");
        EXPECT_EQ(files.opened, c.files);
        EXPECT_EQ(urls.opened(), c.urls);
    }
}

}  // namespace
}  // namespace tavik::app
