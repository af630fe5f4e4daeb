/*
 * Exercises the update path from the bottom up: the length and signature check on a package file,
 * reading and ranking feed items, the install prompt, and then the engine that joins them.
 * Packages are signed with key pairs made during the run, so expected results depend on real
 * Ed25519 signatures. The engine tests fetch from a loopback server into a temporary directory,
 * while prompts, file opening and time are under the test's control. Server replies have to be
 * scripted before the check that requests them, and the manual main executor has to be run before
 * results are compared.
 */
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
    // The 32 raw key bytes, the form verifyPackage and acceptDownload take. The engine is given
    // the same key as base64 instead, through base64Key().
    std::string rawPublic;
    // The deleter is a plain function pointer, so it must be named in the initializer; a
    // unique_ptr of this type has no default constructor.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};

    KeyPair() {
        EVP_PKEY* made = nullptr;
        // The context serves generation alone and is freed when the constructor ends; the key it
        // produced lives on in `key`.
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(ctx.get());
        // Because `made` is null, OpenSSL allocates the key here and the caller becomes its owner,
        // which is why it goes straight into `key` afterwards.
        EVP_PKEY_keygen(ctx.get(), &made);
        key.reset(made);
        rawPublic.resize(32);
        // In and out parameter: the buffer size going in, the bytes written coming out. A raw
        // Ed25519 public key takes exactly 32.
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(made, reinterpret_cast<unsigned char*>(rawPublic.data()), &len);
    }
    // Signs the whole text in one call and returns base64, the form the feed carries. The 64
    // signature bytes become 88 characters.
    std::string sign(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 does its own hashing, so no digest may be named here. For the same reason the
        // data goes through the one-shot EVP_DigestSign, not through update and final calls.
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
    // The fields are positional: title, address, length, type, build, display version, signature,
    // release notes link. The build "215" is what gets compared; "1.5.0" is what the user is
    // shown.
    const AppcastItem good{"1.5", "https://updates.tavik.test/tavik_1.5.deb", package.size(), "application/vnd.debian.binary-package",
                           "215", "1.5.0", keys.sign(package), ""};
    struct Case {
        const char* name;
        std::string contents;
        AppcastItem item;
        std::string key;
        std::optional<std::string> problem;
    };
    // Index 10 is the 'b' of "debian", which becomes 'c'. The length stays the same, so the
    // signature alone can reject this file.
    std::string flipped = package;
    flipped[10] ^= 0x01;
    // The signature still matches the contents here; one byte too many in the announced length has
    // to be enough for a refusal.
    AppcastItem longer = good;
    longer.length += 1;
    // These 20 base64 characters give 15 bytes, not the 64 of a signature, so the problem reported
    // is the format and not a mismatch.
    AppcastItem garbled = good;
    garbled.edSignature = "bm90IGEgc2lnbmF0dXJl";
    // Each row after the first spoils one input and leaves the others good, so the expected text
    // shows which check refused it.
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
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before verifyPackage reads it. Truncating drops the previous row's contents,
        // since the rows share one path.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
        EXPECT_EQ(verifyPackage(file, c.item, c.key), c.problem);
    }
    // A file that cannot be read must come back as a problem too, not as a pass; the wording is
    // left open.
    EXPECT_TRUE(verifyPackage(temp_.root() / "missing", good, keys.rawPublic).has_value());
}

TEST_F(PackageCheckTest, BadDownloadsAreDeletedGoodOnesKeptPrivate) {
    KeyPair keys;
    const std::string package = "package body";
    const AppcastItem item{"", "https://u.test/t.deb", package.size(), "", "2", "2.0", keys.sign(package), ""};
    // Has to come before prepareUpdateDirectory, which derives its path from this variable;
    // otherwise the test would work in the real cache of whoever runs it.
    temp_.set_env("XDG_CACHE_HOME", (temp_.root() / "cache").string());
    const auto dir = prepareUpdateDirectory();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, temp_.root() / "cache" / "tavik" / "updates");
    // Masking with `all` keeps just the nine permission bits, which must equal 0700: no access for
    // group or others.
    EXPECT_EQ(std::filesystem::status(*dir).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    const auto part = *dir / "t.deb.part";
    // Differs from the signed text in its last letter but has the same 12 bytes, so it passes the
    // length check and fails on the signature.
    std::ofstream(part, std::ios::binary) << "package bodY";
    CheckedPackage bad = acceptDownload(part, item, keys.rawPublic);
    EXPECT_FALSE(bad.file);
    EXPECT_EQ(bad.problem, "更新包签名不对");
    // Rejection removes the file as well as reporting it, so nothing unchecked stays in the
    // updates directory.
    EXPECT_FALSE(std::filesystem::exists(part));

    std::ofstream(part, std::ios::binary) << package;
    CheckedPackage good = acceptDownload(part, item, keys.rawPublic);
    ASSERT_TRUE(good.file) << good.problem;
    // The accepted package loses its ".part" suffix and stays in the same directory.
    EXPECT_EQ(*good.file, *dir / "t.deb");
    // The stream above creates the file with the process's default mode, commonly 0644, so
    // reaching 0600 takes a deliberate step in acceptDownload.
    EXPECT_EQ(std::filesystem::status(*good.file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// itemProblem judges the feed entry by itself, with no file involved. Each step restores the field
// spoiled before it, so that one defect at a time explains the refusal.
TEST(PackageItems, RefusesWhatMayNotBeDownloaded) {
    // The signature is four base64 characters, far too short to be real, and the item still
    // passes: its form is left to verifyPackage.
    AppcastItem item{"", "https://updates.tavik.test/a.deb", 10, "", "2", "", "c2ln", ""};
    EXPECT_EQ(itemProblem(item), std::nullopt);
    item.url = "http://updates.tavik.test/a.deb";
    EXPECT_TRUE(itemProblem(item).has_value());
    item.url = "https://updates.tavik.test/a.deb";
    item.length = kMaxPackageBytes + 1;
    EXPECT_TRUE(itemProblem(item).has_value());
    // Zero is also what the parser stores for a length it cannot read, so this refusal covers
    // entries with a malformed length.
    item.length = 0;
    EXPECT_TRUE(itemProblem(item).has_value());
    item.length = 10;
    item.edSignature.clear();
    EXPECT_TRUE(itemProblem(item).has_value());
}

TEST(PackageItems, KeysAndBuilds) {
    // The decoded key must be exactly 32 bytes: 32 pass, 31 do not, and text that is not base64
    // gives nullopt instead of a partial key.
    EXPECT_EQ(decodePublicKey(base::base64_encode(std::string(32, 'k'))), std::string(32, 'k'));
    EXPECT_EQ(decodePublicKey(base::base64_encode(std::string(31, 'k'))), std::nullopt);
    EXPECT_EQ(decodePublicKey("not base64!"), std::nullopt);

    // Builds compare number by number, not as text: 10 is above 9, 1.10 above 1.9, a missing part
    // counts as zero, and leading zeros do not matter.
    EXPECT_LT(compareBuilds("9", "10"), 0);
    EXPECT_EQ(compareBuilds("1.2", "1.2.0"), 0);
    EXPECT_GT(compareBuilds("1.10", "1.9"), 0);
    EXPECT_EQ(compareBuilds("007", "7"), 0);

    // The highest build sits in the middle, so taking simply the first or the last item would
    // fail.
    std::vector<AppcastItem> items(3);
    items[0].version = "210";
    items[1].version = "215";
    items[2].version = "212";
    EXPECT_EQ(newestAbove(items, "212")->version, "215");
    // The comparison is strict: an item with the installed build is no update.
    EXPECT_EQ(newestAbove(items, "215"), std::nullopt);
    // A current build that is not a number does not block updating; the highest item is still
    // found.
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
    // Three items go in and two come out: the one without an enclosure is dropped, while the one
    // with an unreadable length is kept.
    ASSERT_EQ(parsed.appcast->items.size(), 2u);
    EXPECT_EQ(parsed.appcast->items[0],
              (AppcastItem{"1.5", "https://updates.tavik.test/tavik_1.5.deb", 1234, "application/vnd.debian.binary-package",
                           "215", "1.5.0", "c2ln", "https://updates.tavik.test/changelog"}));
    // "12x" is not cut down to 12. The length becomes 0, which itemProblem refuses later.
    EXPECT_EQ(parsed.appcast->items[1].length, 0u);

    // Three different failures: a tag closed out of order, well-formed XML with the wrong root
    // element, and no document at all.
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

// Stands in for the desktop. Files and folders go into one list, told apart by a prefix, so a
// single comparison checks what was opened, in which order, and that nothing else was.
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
        // The index of the button pressed: 0 installs, 1 postpones, and nullopt closes the prompt
        // without a choice.
        std::optional<std::size_t> button;
        std::vector<std::string> files;
        std::vector<std::string> urls;
    };
    // Without a package installer the same install button opens the folder holding the package and
    // the release notes page, not the file itself.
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
        // Queued before the offer is made, so the answer is there when the prompt appears.
        presenter.script(c.button);
        offerUpdate(prompts, "1.5.0", "/c/updates/tavik_1.5.deb", "https://updates.tavik.test/changelog", files, urls);
        // Runs the work queued on the main executor, so that the effects of the answer are in
        // before the lists are compared.
        main.run_pending();
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.shown()[0].message, "有新版本 1.5.0");
        EXPECT_EQ(files.opened, c.files);
        EXPECT_EQ(urls.opened(), c.urls);
    }
}

}  // namespace
}  // namespace tavik::app

#include "app/pages/settings/appcast_engine.h"
#include "cloud/transport/url_session_transport.h"
#include "os/dispatch/serial_queue.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/fake_cloud/tls_material.h"

#include <sys/stat.h>

namespace tavik::app {
namespace {

using testing::FakeCloud;

// Lists build 200 before the build asked for, so an engine that took the first entry would fail.
// The arguments are pasted in without XML escaping, so they must not contain quotes, '<' or '&'.
std::string appcastXml(const std::string& url, std::size_t length, const std::string& build, const std::string& signature) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:up="https://updates.tavik.test/ns"><channel><title>Tavik</title>
  <item><title>old</title><enclosure url=")" + url + R"(" length="5" up:version="200" up:edSignature="c2ln"/></item>
  <item><title>new</title><up:releaseNotesLink>https://updates.tavik.test/changelog</up:releaseNotesLink>
    <enclosure url=")" + url + R"(" length=")" + std::to_string(length) + R"(" type="application/vnd.debian.binary-package"
               up:version=")" + build + R"(" up:shortVersionString="1.5.0" up:edSignature=")" + signature + R"("/></item>
</channel></rss>)";
}

FakeCloud::Reply reply(const char* type, std::string body) {
    FakeCloud::Reply r;
    r.contentType = type;
    r.body = std::move(body);
    return r;
}

// The engine against a loopback TLS feed: real transport and files, prompts and the desktop faked,
// the schedule on the virtual clock.
class AppcastEngineTest : public testing::TempContainerTest {
protected:
    // `cloud` needs the certificate and key out of `tls`. Members are initialized in the order
    // they are declared, so `tls` has to stay above `cloud`.
    AppcastEngineTest() : tls(*testing::TlsMaterial::create(temp_.root())), cloud(tls.certificate, tls.privateKey) {
        updates = temp_.root() / "updates";
        std::filesystem::create_directories(updates);
    }

    // Builds a fresh engine that reports itself as build 214, so 215 is an update while 214 and
    // 200 are not. The previous engine is destroyed after the new one is built, and references to
    // it end there; stored preferences carry over.
    AppcastEngine& make(std::string key, std::optional<std::string> feed = std::nullopt) {
        const std::string url = feed.value_or(cloud.baseUrl() + "/appcast.xml");
        engine = std::make_unique<AppcastEngine>(AppcastEngine::Ports{
            .feedUrl = [url] { return std::optional<std::string>(url); },
            .publicKey = std::move(key),
            .transport = std::make_shared<cloud::URLSessionTransport>(std::make_shared<cloud::FakeNetworkPath>(true),
                                                                      cloud::URLSessionTransport::Options{tls.certificate.string()}),
            .main = main,
            .work = work,
            .standard = standard,
            .prompts = prompts,
            .files = files,
            .urls = urls,
            .app = AppInfo{"1.4.0", "214"},
            .updateDirectory = [this] { return std::optional<std::filesystem::path>(updates); },
            .trace = [this](std::string_view line) { traces.emplace_back(line); },
        });
        return *engine;
    }
    std::string base64Key() const { return base::base64_encode(keys.rawPublic); }
    // Runs main-loop work until the engine is idle again and has shown `prompts` prompts.
    bool settle(std::size_t shown) {
        // Both conditions are needed, since being idle does not yet prove that the prompt is up.
        // The count covers the whole test, not the latest check.
        return main.run_until([&] { return !engine->busy() && presenter.shown().size() >= shown; });
    }
    std::vector<std::string> leftInUpdates() const {
        std::vector<std::string> names;
        // Partial downloads are listed too, so a leftover ".part" file would show up. Directory
        // order is unspecified, which is harmless while the tests expect at most one file.
        for (const auto& entry : std::filesystem::directory_iterator(updates)) names.push_back(entry.path().filename());
        return names;
    }

    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped{main};
    testing::TlsMaterial tls;
    FakeCloud cloud;
    os::dispatch::SerialQueue work{"test.updates"};
    KeyPair keys;
    std::shared_ptr<os::defaults::MemoryDefaults> standard = std::make_shared<os::defaults::MemoryDefaults>();
    os::frontmost::FakeFrontmost frontmost;
    FakePromptPresenter presenter;
    SystemPrompt prompts{presenter, frontmost};
    FakeFiles files;
    FakeUrlOpener urls;
    std::filesystem::path updates;
    std::vector<std::string> traces;
    // Declared last and so destroyed first, while the queue, prompts and fakes it was given still
    // exist.
    std::unique_ptr<AppcastEngine> engine;
};

TEST_F(AppcastEngineTest, ChecksDownloadsVerifiesAndOffers) {
    const std::string package = "!<arch>\ndebian-binary   2.0\ncontrol.tar.xz and data";
    std::string flipped = package;
    flipped[12] ^= 0x01;
    struct Case {
        const char* name;
        std::string key;            // empty: the test's own
        std::string feed;           // empty: the fake's appcast
        std::string xml;            // empty: an appcast offering build 215 of `package`
        std::string served;         // the package bytes the server sends
        std::size_t length;         // what the appcast says
        bool httpEnclosure;
        std::string outcome;        // the start error, or the first prompt's message
        std::string trace;          // the engine's trace line, if any
    };
    const std::string nl = "\n";
    // Rows with an expected trace are failures or a finished download; having no newer item is a
    // normal result and must leave no trace.
    const Case cases[] = {
        {"bad key", "c2hvcnQ=", "", "", package, package.size(), false, "更新公钥不是 32 字节的 Ed25519 公钥", ""},
        {"unreachable feed", "", "https://127.0.0.1:1/appcast.xml", "", package, package.size(), false, "检查更新没成：", "检查更新没成："},
        {"feed over http", "", "http://127.0.0.1:1/appcast.xml", "", package, package.size(), false,
         "检查更新没成：更新地址不是 https", "检查更新没成：更新地址不是 https"},
        {"malformed xml", "", "", "<rss><channel><item></channel></rss>", package, package.size(), false,
         "检查更新没成：更新列表读不懂：", "检查更新没成：更新列表读不懂："},
        {"no newer item", "", "", appcastXml("https://u.test/x.deb", 5, "214", "c2ln"), package, package.size(), false,
         "已经是最新版本。", ""},
        {"flipped byte", "", "", "", flipped, package.size(), false, "检查更新没成：更新包签名不对", "检查更新没成：更新包签名不对"},
        {"wrong length", "", "", "", package, package.size() + 1, false, "检查更新没成：更新包大小不对", "检查更新没成：更新包大小不对"},
        {"longer than said", "", "", "", package + "x", package.size(), false, "检查更新没成：更新包大小不对", "检查更新没成：更新包大小不对"},
        {"http enclosure", "", "", "", package, package.size(), true, "检查更新没成：下载地址不是 https：http://",
         "检查更新没成：下载地址不是 https：http://"},
        {"good", "", "", "", package, package.size(), false, "有新版本 1.5.0", "Mac 更新包已下载并核对：tavik-215.deb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the rows, so what the last one left is cleared here. Shown
        // prompts are not cleared but counted from `before`.
        traces.clear();
        files.opened.clear();
        std::filesystem::remove_all(updates);
        std::filesystem::create_directories(updates);
        const std::size_t before = presenter.shown().size();
        const std::string enclosure = (c.httpEnclosure ? "http://127.0.0.1:1" : cloud.baseUrl()) + "/tavik_1.5.deb";
        // Scripted only when fetched: replies queue up per path.
        const bool fetchesFeed = c.key.empty() && c.feed.empty();
        if (fetchesFeed)
            cloud.script("/appcast.xml", reply("application/xml", c.xml.empty() ? appcastXml(enclosure, c.length, "215", keys.sign(package)) : c.xml));
        // Scripted just for rows that get as far as the download. A reply nobody fetched would
        // stay queued and be served to a later row.
        if (fetchesFeed && c.xml.empty() && !c.httpEnclosure)
            cloud.script("/tavik_1.5.deb", reply("application/octet-stream", c.served));
        AppcastEngine& e = make(c.key.empty() ? base64Key() : c.key,
                                c.feed.empty() ? std::nullopt : std::optional<std::string>(c.feed));
        // The bad key is refused at the start, without a prompt. Checking must then stay
        // unavailable, and the rest of the row does not apply.
        if (std::optional<std::string> error = e.start()) {
            EXPECT_EQ(*error, c.outcome);
            EXPECT_FALSE(e.canCheck().get());
            continue;
        }
        presenter.script(0);  // "安装" on the offer
        e.checkForUpdates();
        EXPECT_NE(e.canCheck().get(), e.busy());  // no second check while one runs
        ASSERT_TRUE(settle(before + 1));
        // settle may return while main-loop work is still queued; running it brings in the change
        // of canCheck and the hand-over to the installer.
        main.run_pending();
        EXPECT_TRUE(e.canCheck().get());
        // settle accepts more prompts than asked for, so this catches a second one.
        ASSERT_EQ(presenter.shown().size(), before + 1);
        // Searching backwards from position 0 makes this a prefix test, so rows may stop before
        // details that vary, such as a transport error or a port.
        EXPECT_EQ(presenter.shown().back().message.rfind(c.outcome, 0), 0u) << presenter.shown().back().message;
        if (c.trace.empty()) {
            EXPECT_TRUE(traces.empty());
        } else {
            ASSERT_EQ(traces.size(), 1u);
            EXPECT_NE(traces[0].find(c.trace), std::string::npos) << traces[0];
        }
        // The kept file is named after the build, tavik-215.deb, not after the tavik_1.5.deb in
        // the enclosure's address.
        const bool good = std::string(c.name) == "good";
        // Bad downloads are gone; the good one alone is kept, 0600, and only it reaches the installer.
        EXPECT_EQ(leftInUpdates(), good ? std::vector<std::string>{"tavik-215.deb"} : std::vector<std::string>{});
        EXPECT_EQ(files.opened, good ? std::vector<std::string>{"file " + (updates / "tavik-215.deb").string()}
                                     : std::vector<std::string>{});
        if (good) {
            struct stat st {};
            ASSERT_EQ(::stat((updates / "tavik-215.deb").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
    }
}

TEST_F(AppcastEngineTest, ScheduledChecksFollowTheSwitches) {
    const std::string package = "!<arch>\npackage";
    const std::string xml = appcastXml(cloud.baseUrl() + "/tavik_1.5.deb", package.size(), "215", keys.sign(package));
    AppcastEngine& e = make(base64Key());
    EXPECT_FALSE(e.automaticallyChecks().get());  // nothing before the start
    ASSERT_FALSE(e.start());
    // With nothing stored, checking defaults to on and downloading to off.
    EXPECT_TRUE(e.automaticallyChecks().get());
    EXPECT_FALSE(e.automaticallyDownloads().get());

    // Nothing in the first minute; then a check that only asks, downloading nothing.
    main.advance(AppcastEngine::kFirstCheckMs - 1);
    EXPECT_FALSE(e.busy());
    // Scripted one millisecond before the check is due, because the request goes out as soon as
    // the timer fires.
    cloud.script("/appcast.xml", reply("application/xml", xml));
    main.advance(1);
    EXPECT_TRUE(e.busy());
    // No answer was scripted, so the prompt stays open, and the engine already counts as idle
    // while it waits for one.
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(presenter.shown()[0].message, "有新版本 1.5.0");
    EXPECT_TRUE(leftInUpdates().empty());
    // "安装" fetches and verifies, then hands the package over.
    cloud.script("/tavik_1.5.deb", reply("application/octet-stream", package));
    presenter.answer(0);
    // The prompt count was reached before the answer, so the wait is for the hand-over itself.
    ASSERT_TRUE(main.run_until([&] { return !files.opened.empty(); }));
    EXPECT_EQ(files.opened, std::vector<std::string>{"file " + (updates / "tavik-215.deb").string()});

    // A day later, with downloads on: fetched and verified first, then offered.
    std::filesystem::remove(updates / "tavik-215.deb");
    e.setAutomaticallyDownloads(true);
    EXPECT_EQ(standard->boolean(AppcastEngine::downloadsKey), std::optional<bool>(true));
    cloud.script("/appcast.xml", reply("application/xml", xml));
    cloud.script("/tavik_1.5.deb", reply("application/octet-stream", package));
    main.advance(AppcastEngine::kCheckIntervalMs);
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(presenter.shown()[1].message, "有新版本 1.5.0");
    // The second prompt has not been answered yet, so finding the package here shows that it was
    // fetched before the offer.
    EXPECT_EQ(leftInUpdates(), std::vector<std::string>{"tavik-215.deb"});

    // Checks off: the next day passes without a request.
    presenter.answer(1);
    e.setAutomaticallyChecks(false);
    EXPECT_EQ(standard->boolean(AppcastEngine::checksKey), std::optional<bool>(false));
    // Taken after the earlier checks are done, so any request during the next interval would show
    // as a difference.
    const std::size_t requests = cloud.requests().size();
    main.advance(AppcastEngine::kCheckIntervalMs);
    EXPECT_FALSE(e.busy());
    EXPECT_EQ(cloud.requests().size(), requests);
    EXPECT_EQ(main.delayed_count(), 1u);  // still scheduled for when they come back on
}

}  // namespace
}  // namespace tavik::app
