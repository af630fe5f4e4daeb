/*
 * Reads the feed in one forward pass, filling one item at a time and appending it when its element
 * closes. The outcome is all or nothing: an XML error anywhere, or a document without an rss
 * element, yields a message and no items.
 */
#include "app/pages/settings/appcast.h"

#include <QXmlStreamReader>

#include <charconv>

namespace tavik::app {
namespace {

// The enclosure's attributes by local name, so any prefix bound to the framework's namespace works.
std::string attribute(const QXmlStreamAttributes& attributes, QLatin1StringView name) {
    // The first match wins, and a missing attribute reads the same as an empty one.
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == name) return a.value().toString().toStdString();
    }
    return {};
}

}  // namespace

AppcastParse parseAppcast(std::string_view xml) {
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    Appcast appcast;
    bool sawRss = false;
    std::optional<AppcastItem> item;
    bool hasEnclosure = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1StringView("rss")) {
                sawRss = true;
            } else if (name == QLatin1StringView("item")) {
                // Until this point `item` is empty, which keeps the channel's own title from being
                // taken for an item's.
                item = AppcastItem{};
                hasEnclosure = false;
            } else if (item && name == QLatin1StringView("title") && reader.namespaceUri().isEmpty()) {
                // readElementText moves the reader to the closing tag; a child element inside is
                // an error that fails the whole parse.
                item->title = reader.readElementText().toStdString();
            } else if (item && name == QLatin1StringView("releaseNotesLink")) {
                item->releaseNotes = reader.readElementText().trimmed().toStdString();
            } else if (item && name == QLatin1StringView("enclosure")) {
                const auto& a = reader.attributes();
                item->url = attribute(a, QLatin1StringView("url"));
                const std::string length = attribute(a, QLatin1StringView("length"));
                std::uint64_t n = 0;
                const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
                // The whole attribute must be a number that fits: "1024" gives 1024, while
                // "1024b", an empty value or an overflow gives 0.
                item->length = ec == std::errc() && end == length.data() + length.size() ? n : 0;
                item->type = attribute(a, QLatin1StringView("type"));
                item->version = attribute(a, QLatin1StringView("version"));
                item->shortVersion = attribute(a, QLatin1StringView("shortVersionString"));
                item->edSignature = attribute(a, QLatin1StringView("edSignature"));
                hasEnclosure = true;
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1StringView("item")) {
            // An item without an enclosure is dropped silently.
            if (item && hasEnclosure) appcast.items.push_back(std::move(*item));
            item.reset();
        }
    }
    // atEnd() is also true after an error, so the loop's end alone does not mean success.
    if (reader.hasError()) return {std::nullopt, reader.errorString().toStdString()};
    if (!sawRss) return {std::nullopt, "不是 RSS"};
    return {std::move(appcast), {}};
}

}  // namespace tavik::app
