/*
 * Builds a multipart/form-data body by appending bytes straight to form.body, so parts appear in
 * call order. Each part starts through open_part, and the text or file function completes its
 * headers and adds the content. multipart_finish must come last, since it writes the closing
 * delimiter and moves the body out.
 */
#include "core/service/transcribe/multipart_form.h"

#include "core/service/errors.h"

namespace tavik::core {
namespace {

constexpr std::string_view kCrLf = "\r\n";

void append(base::Bytes& out, std::string_view text) { base::append_raw(out, text); }

// Leaves the Content-Disposition line without its line break, so that a file part can still add
// its filename to it.
void open_part(MultipartForm& form, std::string_view name) {
    append(form.body, "--");
    append(form.body, form.boundary);
    append(form.body, kCrLf);
    append(form.body, "Content-Disposition: form-data; name=\"");
    append(form.body, name);
    append(form.body, "\"");
}

bool form_id_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '+' || c == '\'';
}

}  // namespace

// For boundary "B", name "n" and value "v" this appends --B, the disposition line, an empty line
// and v, each ended by CR LF. The empty line separates headers from content.
void multipart_text_field(MultipartForm& form, std::string_view name, std::string_view value) {
    open_part(form, name);
    append(form.body, kCrLf);
    append(form.body, kCrLf);
    append(form.body, value);
    append(form.body, kCrLf);
}

void multipart_file_part(MultipartForm& form, std::string_view name, std::string_view file_name,
                         std::string_view content_type, base::ByteSpan bytes) {
    open_part(form, name);
    append(form.body, "; filename=\"");
    append(form.body, file_name);
    append(form.body, "\"");
    append(form.body, kCrLf);
    append(form.body, "Content-Type: ");
    append(form.body, content_type);
    append(form.body, kCrLf);
    append(form.body, kCrLf);
    base::append_raw(form.body, bytes);
    append(form.body, kCrLf);
}

base::Bytes multipart_finish(MultipartForm&& form) {
    append(form.body, "--");
    append(form.body, form.boundary);
    append(form.body, "--");
    append(form.body, kCrLf);
    // A named rvalue reference is an lvalue, so without the move the whole audio body would be
    // copied.
    return std::move(form.body);
}

std::string multipart_content_type(const MultipartForm& form) {
    return "multipart/form-data; boundary=" + form.boundary;
}

base::Result<void, ServiceError> check_form_id(std::string_view what, std::string_view id) {
    // An empty id passes, as there is no character to refuse.
    for (unsigned char c : id) {
        if (!form_id_char(c))
            return base::failure(errors::rejected(std::string(what) + " 含有不能放进请求头或表单分隔符的字符"));
    }
    return {};
}

base::Result<void, ServiceError> check_part_header_value(std::string_view what, std::string_view value) {
    // The unsigned type matters: as signed char, UTF-8 bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F || c == '"')
            return base::failure(errors::rejected(std::string(what) + " 含有不能放进表单头的字符"));
    }
    return {};
}

}  // namespace tavik::core
