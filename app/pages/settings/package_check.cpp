/*
 * Chooses which update to offer and decides whether a downloaded file really is that update.
 * newestAbove picks an item by build number, itemProblem judges its entry without touching a file,
 * and acceptDownload runs verifyPackage on the finished ".part" file before giving it its final
 * name. The checks return a problem text, so an empty optional means success there, while for the
 * decoding, choosing and directory functions it means there is no result.
 */
#include "app/pages/settings/package_check.h"

#include "base/base64.h"
#include "os/files/mapped_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace tavik::app {
namespace {

// An empty piece is not a number here; all_of alone would call it one.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> decodePublicKey(std::string_view base64) {
    auto bytes = base::base64_decode(trimmed(base64));
    if (!bytes || bytes->size() != 32) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

int compareBuilds(std::string_view a, std::string_view b) {
    // The shorter build is padded with "0" pieces, so "1.2" equals "1.2.0" and "1.10" is above
    // "1.9". The first differing piece decides.
    while (!a.empty() || !b.empty()) {
        const auto pa = a.find('.');
        const auto pb = b.find('.');
        std::string_view ha = a.substr(0, pa), hb = b.substr(0, pb);
        a = pa == std::string_view::npos ? std::string_view() : a.substr(pa + 1);
        b = pb == std::string_view::npos ? std::string_view() : b.substr(pb + 1);
        if (ha.empty()) ha = "0";
        if (hb.empty()) hb = "0";
        int c = 0;
        if (allDigits(ha) && allDigits(hb)) {
            // Drops leading zeros but keeps the last digit: "007" becomes "7" and "000" becomes
            // "0". After that the longer number is the larger one and equal lengths compare as
            // text, so a piece of any length is ordered without conversion or overflow.
            ha.remove_prefix(std::min(ha.find_first_not_of('0'), ha.size() - 1));
            hb.remove_prefix(std::min(hb.find_first_not_of('0'), hb.size() - 1));
            c = ha.size() != hb.size() ? (ha.size() < hb.size() ? -1 : 1) : ha.compare(hb);
        } else {
            // One non-number makes both pieces compare as text, so "10" comes below "9a".
            c = ha.compare(hb);
        }
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> newestAbove(const std::vector<AppcastItem>& items, std::string_view currentBuild) {
    // Only the first piece decides whether the build is known: "dev" counts as "0", while
    // "12.beta" is kept whole.
    const std::string_view current = allDigits(currentBuild.substr(0, currentBuild.find('.'))) ? currentBuild : "0";
    const AppcastItem* best = nullptr;
    for (const AppcastItem& item : items) {
        if (item.version.empty() || compareBuilds(item.version, current) <= 0) continue;
        // The comparison is strict, so of two items with equal builds the earlier one in the list
        // wins.
        if (!best || compareBuilds(item.version, best->version) > 0) best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<std::string> itemProblem(const AppcastItem& item) {
    if (item.url.rfind("https://", 0) != 0 || item.url.size() <= 8) return "下载地址不是 https：" + item.url;
    if (item.length == 0) return std::string("更新包没有大小");
    if (item.length > kMaxPackageBytes) return std::string("更新包太大");
    if (item.edSignature.empty()) return std::string("更新包没有签名");
    return std::nullopt;
}

std::optional<std::string> verifyPackage(const std::filesystem::path& file, const AppcastItem& item,
                                         std::string_view rawPublicKey) {
    if (rawPublicKey.size() != 32) return std::string("更新公钥不对");
    auto signature = base::base64_decode(trimmed(item.edSignature));
    if (!signature || signature->size() != 64) return std::string("更新包签名格式不对");
    auto mapped = os::files::MappedFile::open(file, kMaxPackageBytes + 1);
    if (!mapped) return "更新包读不了：" + mapped.error().message;
    // Tells a truncated or wrong file apart before the signature is computed over all its bytes.
    if (mapped->size() != item.length) return std::string("更新包大小不对");

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(rawPublicKey.data()), rawPublicKey.size()),
        &EVP_PKEY_free);
    if (!key) return std::string("更新公钥不对");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    static const unsigned char empty = 0;
    // An empty mapping is verified through a pointer to one static byte with length 0, so the
    // verifier gets a real address.
    const unsigned char* data = mapped->size() ? mapped->data() : &empty;
    // Ed25519 takes no separate digest and verifies the message in a single call, hence the null
    // digest type. Only 1 means a match; 0 and negative results both count as failure.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), data, mapped->size()) == 1;
    if (!ok) return std::string("更新包签名不对");
    return std::nullopt;
}

std::optional<std::filesystem::path> prepareUpdateDirectory() {
    std::filesystem::path cache;
    // A relative XDG_CACHE_HOME is ignored and HOME is used instead.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        cache = std::filesystem::path(home) / ".cache";
    } else {
        return std::nullopt;
    }
    const auto dir = cache / "tavik" / "updates";
    if (!os::files::ensure_directory(dir, 0700)) return std::nullopt;
    std::error_code ec;
    // Sets the mode explicitly, so a directory that was there before ends up 0700 as well.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    if (ec) return std::nullopt;
    return dir;
}

CheckedPackage acceptDownload(const std::filesystem::path& part, const AppcastItem& item, std::string_view rawPublicKey) {
    std::error_code ec;
    // This test comes before any removal: a file under another name is refused but left in place.
    if (part.extension() != ".part") return {std::nullopt, "下载文件名不对"};
    if (auto problem = verifyPackage(part, item, rawPublicKey)) {
        std::filesystem::remove(part, ec);
        return {std::nullopt, *problem};
    }
    std::filesystem::path done = part;
    // Drops the last extension only: "a.deb.part" becomes "a.deb".
    done.replace_extension();
    // The mode is set before the rename, so the file takes its final name with 0600 already in
    // force. A failure of either step leads to the same cleanup below.
    std::filesystem::permissions(part, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    if (!ec) std::filesystem::rename(part, done, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return {std::nullopt, "更新包存不下"};
    }
    return {done, {}};
}

}  // namespace tavik::app
