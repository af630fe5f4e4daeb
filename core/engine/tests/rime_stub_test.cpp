// The stub bridge's whole table, called through the symbols the shared library exports.
#include "core/engine/rime_bridge.h"
#include "core/interface/abi/tavik_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <limits>

namespace {

// A preset that differs from the finite -1e300 expected later, so the checks prove that the stub
// wrote the weight itself.
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

TEST(RimeStub, LifeAndSchemas) {
    int marker = 0;
    // Starts non-null, so the check below shows that a failed startup clears the slot. A null slot
    // is accepted too.
    void* slot = &marker;
    EXPECT_EQ(tavik_rime_startup("/s", "/u", "/p", &slot), -1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(tavik_rime_startup("/s", "/u", "/p", nullptr), -1);
    // Shutdown has to be harmless although no startup succeeded. The error text is still there
    // afterwards.
    tavik_rime_shutdown();
    EXPECT_STREQ(tavik_rime_last_error(), "本平台没有编入 librime");
    EXPECT_STREQ(tavik_rime_version(), "");
    EXPECT_EQ(tavik_rime_startup_ms(), 0);

    TavikRimeSchema fake{};
    TavikRimeSchema* list = &fake;
    std::int32_t count = 7;
    EXPECT_EQ(tavik_rime_schema_list(&list, &count), -1);
    // Both outputs are reset on failure, leaving the null list and zero count that the free
    // function accepts below.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    tavik_rime_schema_list_free(nullptr, 0);

    // Failing entries write nothing.
    std::int64_t out = 42;
    EXPECT_EQ(tavik_rime_select_schema("tavik_pinyin", &out), -1);
    EXPECT_EQ(tavik_rime_deploy_schema("/x.schema.yaml", &out), -1);
    EXPECT_EQ(out, 42);
    char buffer[8] = "keep";
    EXPECT_EQ(tavik_rime_current_schema(buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(tavik_rime_fix_select("tavik_pinyin_fix", -1, 3.0, 1.0), -1);
    EXPECT_EQ(tavik_rime_probe_select(""), -1);
    tavik_rime_set_option("traditional", 1);
}

TEST(RimeStub, MainSession) {
    std::int64_t elapsed = 5;
    // These report 0, not -1, and leave elapsed at its preset 5, so a caller cannot rely on it
    // being written.
    EXPECT_EQ(tavik_rime_process_key('a', 0, &elapsed), 0);
    EXPECT_EQ(tavik_rime_select_candidate(0, &elapsed), 0);
    EXPECT_EQ(tavik_rime_set_input("nihao", &elapsed), 0);
    EXPECT_EQ(elapsed, 5);
    EXPECT_EQ(tavik_rime_main_top_is_user(), 0);
    tavik_rime_clear();
    tavik_rime_set_caret(3);

    // Text entries return an empty string, not null, and the caller has to release it through
    // tavik_rime_free_string.
    for (auto entry : {tavik_rime_commit_text, tavik_rime_fix_commit, tavik_rime_input}) {
        char* s = entry();
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "");
        tavik_rime_free_string(s);
    }
    for (char* s : {tavik_rime_probe_commit("x"), tavik_opencc_convert("/c/t2s.json", "漢字")}) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "");
        tavik_rime_free_string(s);
    }
    tavik_rime_free_string(nullptr);

    // The whole record is zeroed, preedit_caret's preset -1 included.
    TavikRimeContext context;
    // Fills the record with a non-zero pattern, so a byte the call leaves untouched shows up in
    // the loop below.
    std::memset(&context, 0xAB, sizeof context);
    EXPECT_EQ(tavik_rime_context(&context, 24), -1);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Pins the size of a record that crosses the C boundary: a changed field must be noticed here.
    EXPECT_EQ(sizeof context, 56u);

    // Gives the record real heap strings, because the stub itself produces none to free.
    // Afterwards every byte must be zero again, highlighted included, so no dangling pointer is
    // left in it.
    context.preedit = static_cast<char*>(std::malloc(4));
    context.commit_preview = static_cast<char*>(std::malloc(4));
    context.highlighted = 3;
    tavik_rime_context_free(&context);
    for (std::size_t i = 0; i < sizeof context; ++i) EXPECT_EQ(bytes[i], 0) << i;
    tavik_rime_context_free(nullptr);

    // A non-null value that is never dereferenced. It shows that the failing call overwrites the
    // pointer with null.
    char* text = reinterpret_cast<char*>(1);
    double weight = kNegInf;
    std::int32_t whole = 9, count = 9;
    EXPECT_EQ(tavik_rime_main_top(&text, &weight, &whole, &count), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(weight, -1e300);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(count, 0);
}

TEST(RimeStub, FixAndProbeSessions) {
    char* text = reinterpret_cast<char*>(1);
    char* comment = reinterpret_cast<char*>(1);
    std::int64_t elapsed = 7;
    // Having no suggestion is a 0 here, with both strings cleared and elapsed untouched. The probe
    // below fails with -1 and resets all its outputs.
    EXPECT_EQ(tavik_rime_fix_suggest(&text, &comment, &elapsed), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(comment, nullptr);
    EXPECT_EQ(elapsed, 7);
    EXPECT_EQ(tavik_rime_fix_weight(), 0.0);

    text = comment = reinterpret_cast<char*>(1);
    double weight = kNegInf;
    std::int32_t whole = 9, count = 9;
    EXPECT_EQ(tavik_rime_probe("nihao", &text, &comment, &weight, &whole, &count), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(comment, nullptr);
    EXPECT_EQ(weight, -1e300);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(count, 0);
}

// Wraps a string for the ABI, which takes a pointer with a 32-bit length.
CoreBuffer text(const std::string& t) {
    CallStatus status{};
    return tavik_core_buffer_from_bytes(static_cast<std::int32_t>(t.size()),
                                        reinterpret_cast<const std::uint8_t*>(t.data()), &status);
}

// Copies by length, so zero bytes survive, and does so before the free, after which b.data must
// not be read.
std::string taken(CoreBuffer b) {
    std::string out(reinterpret_cast<const char*>(b.data), b.length);
    CallStatus status{};
    tavik_core_buffer_free(b, &status);
    return out;
}

// The engine's constructor as the application links it: the links are made, then the stub refuses.
TEST(RimeStub, EngineStartRefusesAfterLinking) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs of this test out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("rime_stub_" + std::to_string(::getpid()));
    fs::create_directories(root / "prebuilt");
    std::ofstream(root / "prebuilt" / "t2s.json") << "{}";
    CallStatus status{};
    // The user directory does not exist yet. The link found under it later proves that the start
    // created it before failing.
    const std::uint64_t handle =
        tavik_imeengine_start(text((root / "shared").string()), text((root / "user").string()),
                              text((root / "prebuilt").string()), &status);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(status.code, TAVIK_CALL_ERROR);
    // Failed (tag 1) with its message.
    const std::string message = "本平台没有编入 librime";
    // The error is a big-endian 32-bit tag 1, then a big-endian 32-bit length, then the text. The
    // literal supplies the first seven bytes, with an explicit size because it contains zeros. The
    // eighth is the length's low byte, here 29: seven characters of three UTF-8 bytes, a space and
    // "librime". A message above 255 bytes would not fit this form.
    EXPECT_EQ(taken(status.errorBuffer), std::string("\0\0\0\1\0\0\0", 7) + char(message.size()) + message);
    EXPECT_EQ(fs::read_symlink(root / "user" / "opencc" / "t2s.json"), root / "prebuilt" / "t2s.json");
    fs::remove_all(root);

    // No shadow model in this build: none.
    CallStatus ready{};
    // A single zero byte stands for an absent value, and the call still counts as a success.
    EXPECT_EQ(taken(tavik_shadow_ready_ms(&ready)), std::string(1, '\0'));
    EXPECT_EQ(ready.code, TAVIK_CALL_SUCCESS);
}

}  // namespace
