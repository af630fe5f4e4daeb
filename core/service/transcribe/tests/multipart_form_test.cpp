/*
 * Builds small forms in memory and compares the finished body byte for byte. The other half feeds
 * ids and header values to the two checks that run before a form is built.
 */
#include "core/service/transcribe/multipart_form.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

TEST(MultipartForm, PartsAndClosingLine) {
    MultipartForm form("tavik-x", 3);
    // The constructor reserves the audio size plus at least 512 bytes for the text around it.
    EXPECT_GE(form.body.capacity(), 3u + 512u);
    multipart_text_field(form, "kind", "segment");
    // Zero, CR and LF show that file bytes are copied by length and never escaped.
    const base::Bytes audio{0x00, 0x0D, 0x0A};
    multipart_file_part(form, "file_2", "x-2.m4a", "audio/mp4", audio);
    EXPECT_EQ(multipart_content_type(form), "multipart/form-data; boundary=tavik-x");
    const base::Bytes body = multipart_finish(std::move(form));
    // The explicit length 3 keeps the zero byte, which would otherwise end the literal at once.
    const std::string golden = std::string("--tavik-x\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\nsegment\r\n"
                                           "--tavik-x\r\nContent-Disposition: form-data; name=\"file_2\"; "
                                           "filename=\"x-2.m4a\"\r\nContent-Type: audio/mp4\r\n\r\n") +
                               std::string("\0\r\n", 3) + "\r\n--tavik-x--\r\n";
    EXPECT_EQ(std::string(body.begin(), body.end()), golden);
}

// An empty id passes; quotes, separators, blanks, line breaks and non-ASCII text do not.
TEST(MultipartForm, IdsAndHeaderValuesThatWouldBreakTheForm) {
    for (const char* ok : {"6f1c2a4e-0b7d-4c1e-9a53-2f0e8d7b6c5a", "a_b.c+d'e", ""})
        EXPECT_TRUE(check_form_id("request_id", ok).ok()) << ok;
    for (const char* bad : {"a\r\nb", "a b", "a;b", "a\"b", "a,b", "汉字"})
        EXPECT_FALSE(check_form_id("request_id", bad).ok()) << bad;
    EXPECT_FALSE(check_form_id("request_id", std::string_view("a\0b", 3)).ok());

    EXPECT_TRUE(check_part_header_value("file_name", "录音 1.m4a").ok());
    for (const char* bad : {"a\"b.m4a", "a\rb", "a\nb", "a\tb"})
        EXPECT_FALSE(check_part_header_value("file_name", bad).ok()) << bad;
    // The refusal must name the offending field.
    auto refused = check_part_header_value("file_name", "x\"");
    ASSERT_FALSE(refused.ok());
    auto r = std::get_if<ServiceError::Rejected>(&refused.error().value);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->detail.find("file_name"), std::string::npos);
}

}  // namespace
}  // namespace tavik::core
