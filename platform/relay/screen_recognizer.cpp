// Screen recognition with Tesseract.
#include "platform/relay/screen_recognizer.h"

#include "base/unicode.h"
#include "platform/relay/segmenter.h"
#include "platform/settings/tavik_settings.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace tavik::platform {

namespace {

// Source pixel of the displayed pixel (x, y) for an orientation; `w` and `h` are the stored size.
struct Mapping {
    int orientation, w, h;
    std::pair<int, int> source(int x, int y) const {
        // Orientations 5 to 8 exchange rows and columns, so there the displayed y picks the stored
        // column. Example for 6 with a stored size of 4 by 3: the picture is shown 3 by 4, and its
        // top left pixel (0, 0) comes from (0, 2), the bottom left one in storage.
        switch (orientation) {
            case 2: return {w - 1 - x, y};
            case 3: return {w - 1 - x, h - 1 - y};
            case 4: return {x, h - 1 - y};
            case 5: return {y, x};
            case 6: return {y, h - 1 - x};
            case 7: return {w - 1 - y, h - 1 - x};
            case 8: return {w - 1 - y, x};
            default: return {x, y};
        }
    }
    bool swapsSides() const { return orientation >= 5; }
};

struct Image {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// The picture as shown, in RGBA.
base::Result<Image, RecognitionError> upright(const std::uint8_t* data, int width, int height, std::size_t bytesPerRow,
                                              bool bgra, int orientation) {
    if (orientation < 1 || orientation > 8)
        return base::failure(RecognitionError{"unknown image orientation " + std::to_string(orientation)});
    // Rows may be padded, so `bytesPerRow` can exceed `width * 4`; a smaller value would make the
    // copy read across rows.
    if (!data || width <= 0 || height <= 0 || bytesPerRow < static_cast<std::size_t>(width) * 4)
        return base::failure(RecognitionError{"empty or malformed image"});
    const Mapping map{orientation, width, height};
    Image out;
    out.width = map.swapsSides() ? height : width;
    out.height = map.swapsSides() ? width : height;
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    std::uint8_t* to = out.rgba.data();
    // Walks the target in memory order and looks up the source of each pixel, so the rows come out
    // without padding, as `perform` assumes with its stride of `width * 4`.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x, to += 4) {
            auto [sx, sy] = map.source(x, y);
            const std::uint8_t* from = data + static_cast<std::size_t>(sy) * bytesPerRow + static_cast<std::size_t>(sx) * 4;
            // Red and blue change places for BGRA input; green and alpha have the same offset in
            // both layouts.
            to[0] = bgra ? from[2] : from[0];
            to[1] = from[1];
            to[2] = bgra ? from[0] : from[2];
            to[3] = from[3];
        }
    return out;
}

// One engine per thread and model set: loading the models takes far longer than a screen.
base::Result<tesseract::TessBaseAPI*, RecognitionError> engine(const std::string& models) {
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    thread_local std::string loaded;
    // The cache owns the engine: the pointer handed out is valid until the same thread loads a
    // different model set or ends.
    if (api && loaded == models) return api.get();
    auto fresh = std::make_unique<tesseract::TessBaseAPI>();
    if (fresh->Init(nullptr, models.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return base::failure(RecognitionError{"cannot load the recognition models " + models});
    fresh->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    // Replaced only after `Init` has succeeded, so a failed load leaves the earlier engine and its
    // name in step.
    api = std::move(fresh);
    loaded = models;
    return api.get();
}

base::Result<std::vector<TextBlock>, RecognitionError> perform(const Image& image) {
    const auto languages = ScreenRecognizer::languages(TavikSettings::targetLanguage().id);
    auto* api = TAVIK_TRY(engine(ScreenRecognizer::models(languages)));
    api->SetImage(image.rgba.data(), image.width, image.height, 4, image.width * 4);
    // Raw pixels carry no resolution, so one is given here. It has to follow `SetImage`, since it
    // applies to the image already set.
    api->SetSourceResolution(96);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return base::failure(RecognitionError{"recognition failed"});
    }
    std::vector<TextBlock> blocks;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    const auto level = tesseract::RIL_TEXTLINE;
    const double w = image.width, h = image.height;
    // `continue` in a do-while jumps to the condition, so a skipped line still advances the
    // iterator.
    if (it) do {
            std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
            if (!raw) continue;
            std::string text = ScreenRecognizer::cleanLine(raw.get());
            if (text.empty()) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
            // Tesseract measures from the top left, the blocks from the bottom left, so y comes
            // from the lower edge. In a picture 1000 high, a line from 100 to 150 gets y = 1 -
            // 0.15 = 0.85 and height 0.05.
            blocks.push_back(TextBlock{std::move(text), left / w, 1 - bottom / h, (right - left) / w, (bottom - top) / h,
                                       it->Confidence(level) / 100.0});
        } while (it->Next(level));
    // Frees the image and the results but keeps the models loaded for the next call on this
    // thread.
    api->Clear();
    return blocks;
}

}  // namespace

std::vector<std::string> ScreenRecognizer::languages(std::string_view targetLanguage) {
    if (targetLanguage == "ja") return {"zh-Hans", "en-US", "ja-JP"};
    return {"zh-Hans", "en-US"};
}

std::string ScreenRecognizer::models(const std::vector<std::string>& languages) {
    std::string out;
    for (const auto& tag : languages) {
        // A tag other than the two named falls back to English. The three tags for "ja" give
        // "chi_sim+eng+jpn".
        const char* model = tag == "zh-Hans" ? "chi_sim" : tag == "ja-JP" ? "jpn" : "eng";
        if (!out.empty()) out += '+';
        out += model;
    }
    return out;
}

std::string ScreenRecognizer::cleanLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::u32string scalars = base::decode_lossy(text);
    std::u32string out;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        // Drops a whole run of blanks when both neighbours are CJK: "你 好 ab" becomes "你好 ab",
        // where the blank before the Latin letter stays. Setting `i` to `next - 1` lets the loop's
        // increment land on the following character.
        if (scalars[i] == U' ' && !out.empty() && Segmenter::isCJK(out.back())) {
            std::size_t next = i;
            while (next < scalars.size() && scalars[next] == U' ') ++next;
            if (next < scalars.size() && Segmenter::isCJK(scalars[next])) {
                i = next - 1;
                continue;
            }
        }
        out.push_back(scalars[i]);
    }
    return base::encode_utf8(out);
}

base::Result<std::vector<TextBlock>, RecognitionError> ScreenRecognizer::recognize(const PixelBuffer& buffer,
                                                                                   int orientation) {
    auto image = TAVIK_TRY(upright(buffer.data, buffer.width, buffer.height, buffer.bytesPerRow, true, orientation));
    return perform(image);
}

base::Result<std::vector<TextBlock>, RecognitionError> ScreenRecognizer::recognize(const Bitmap& bitmap, int orientation) {
    auto image = TAVIK_TRY(upright(bitmap.data, bitmap.width, bitmap.height, bitmap.bytesPerRow, false, orientation));
    return perform(image);
}

}  // namespace tavik::platform
