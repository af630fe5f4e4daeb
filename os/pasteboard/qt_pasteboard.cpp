#include "os/pasteboard/qt_pasteboard.h"

#include "os/dispatch/executor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace tavik::os::pasteboard {

struct QtPasteboard::State {
    QPointer<QMimeData> ours;  // what the last writeText installed; Qt deletes it when replaced
};

namespace {

// Our text on the clipboard. Qt asks it for data when a reader requests a target, so the first
// request for text is the sign that the paste reached its target.
class DictationMimeData final : public QMimeData {
public:
    explicit DictationMimeData(std::function<void()> served) : served_(std::move(served)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (served_ && mimeType.startsWith(QLatin1String("text/plain"))) {
            // Not from inside Qt's selection handling: the handler may change the clipboard.
            dispatch::main_executor().post(std::exchange(served_, nullptr));
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    mutable std::function<void()> served_;
};

}  // namespace

QtPasteboard::QtPasteboard() : state_(std::make_shared<State>()) {}

QtPasteboard::~QtPasteboard() = default;

Contents QtPasteboard::save() {
    Contents saved;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return saved;
    for (const QString& format : data->formats()) {
        std::string name = format.toStdString();
        if (!savedFormat(name)) continue;
        QByteArray bytes = data->data(format);
        // Qt answers an empty array when the owner did not deliver: such a format is left out.
        if (bytes.isEmpty()) continue;
        saved.formats.emplace_back(std::move(name), bytes.toStdString());
    }
    return saved;
}

void QtPasteboard::writeText(const std::string& text, std::function<void()> served) {
    auto* data = new DictationMimeData(std::move(served));
    data->setText(QString::fromStdString(text));
    data->setData(QString::fromLatin1(kTransientType.data(), static_cast<int>(kTransientType.size())), QByteArray());
    data->setData(QString::fromLatin1(kPasswordManagerHint.data(), static_cast<int>(kPasswordManagerHint.size())),
                  QByteArrayLiteral("secret"));
    state_->ours = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

bool QtPasteboard::unchanged() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return state_->ours && clipboard->ownsClipboard() && clipboard->mimeData(QClipboard::Clipboard) == state_->ours.data();
}

void QtPasteboard::restore(const Contents& contents) {
    state_->ours = nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (contents.empty()) {
        clipboard->clear(QClipboard::Clipboard);
        return;
    }
    auto* data = new QMimeData();
    for (const auto& [format, bytes] : contents.formats) {
        data->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
    }
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace tavik::os::pasteboard
