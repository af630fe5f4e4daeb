// The small link-styled "隐私政策" button the consent prompts carry: flat, in the link colour,
// underlined, in the small font, and reported to accessibility as a link. It opens the address it
// was given (https only) through the URL opener.
#pragma once

#include "app/shell/url_opener.h"

#include <QPushButton>
#include <QString>

namespace tavik::app {

// Its own class so that accessibility can report it as a link.
class PrivacyLinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit PrivacyLinkButton(const QString& text, QWidget* parent = nullptr);
};

class PrivacyLink {
public:
    PrivacyLink() = delete;
    static QPushButton* button(const QString& address, UrlOpener& opener, QWidget* parent = nullptr);
};

}  // namespace tavik::app
