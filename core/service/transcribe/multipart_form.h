// The multipart/form-data body of speech uploads. Names, file names and values go in as they are;
// callers check anything that comes from outside with the helpers at the bottom first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "core/interface/records.h"

namespace tavik::core {

struct MultipartForm {
    std::string boundary;
    base::Bytes body;

    // Room for the audio plus the small text parts, so the body is allocated once.
    MultipartForm(std::string boundary_, std::size_t audio_len) : boundary(std::move(boundary_)) {
        body.reserve(audio_len + 512);
    }
};

void multipart_text_field(MultipartForm& form, std::string_view name, std::string_view value);
void multipart_file_part(MultipartForm& form, std::string_view name, std::string_view file_name,
                         std::string_view content_type, base::ByteSpan bytes);
// Appends the closing delimiter and hands the body over.
base::Bytes multipart_finish(MultipartForm&& form);
// "multipart/form-data; boundary=<boundary>"
std::string multipart_content_type(const MultipartForm& form);

// An id that becomes part of a header value and of the boundary (request ids, session ids) may
// hold only characters that are valid in both: ASCII letters, digits and "-", "_", ".", "+", "'".
// Anything else is refused with Rejected naming `what`.
[[nodiscard]] base::Result<void, ServiceError> check_form_id(std::string_view what, std::string_view id);
// A file name or content type written into a part header: no control character (CR and LF end
// the header) and no double quote (it ends the quoted file name).
[[nodiscard]] base::Result<void, ServiceError> check_part_header_value(std::string_view what, std::string_view value);

}  // namespace tavik::core
