// Text lines of a screen picture, recognised with Tesseract (LSTM) in the languages of the
// translation target. Boxes come out in screen coordinates: fractions of the picture as shown,
// origin bottom left.
#pragma once

#include "base/result.h"
#include "platform/relay/screen_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

// A frame as video capture delivers it: 8-bit BGRA rows.
struct PixelBuffer {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

// A bitmap: 8-bit RGBA rows.
struct Bitmap {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

struct RecognitionError {
    std::string message;
    bool operator==(const RecognitionError&) const = default;
};

class ScreenRecognizer {
public:
    // `orientation` is the image orientation 1 to 8 (1: as stored; 6: stored turned a quarter
    // to the left, shown turned right; and so on); it is applied before recognition.
    static base::Result<std::vector<TextBlock>, RecognitionError> recognize(const PixelBuffer& buffer, int orientation);
    static base::Result<std::vector<TextBlock>, RecognitionError> recognize(const Bitmap& bitmap, int orientation);

    // ["zh-Hans", "en-US", "ja-JP"] for the target "ja", else ["zh-Hans", "en-US"].
    static std::vector<std::string> languages(std::string_view targetLanguage);
    // Tesseract's model names for those tags, joined with '+'.
    static std::string models(const std::vector<std::string>& languages);
    // A recognised line as the segmenter wants it: no trailing line break, no blank between two
    // CJK characters.
    static std::string cleanLine(std::string_view text);
};

}  // namespace tavik::platform
