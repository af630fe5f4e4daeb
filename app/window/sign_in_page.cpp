#include "app/window/sign_in_page.h"

#include "app/kit/buttons.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/kit/spaced_label.h"
#include "app/pages/kit/web_addresses.h"
#include "app/shell/account_model_interface.h"
#include "app/window/tavik_key_logo.h"
#include "app/window/window_paint.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;

// A small circular progress indicator: a turning arc (still under reduce motion).
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(14, 14);
        timer_->setInterval(33);
        connect(timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 12) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override {
        if (!kit::reduceMotion()) timer_->start();
    }
    void hideEvent(QHideEvent*) override { timer_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(kit::color(Color::macLine), 2));
        p.drawEllipse(box);
        p.setPen(QPen(kit::color(Color::macMuted), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(box, (90 - angle_) * 16, -100 * 16);
    }

private:
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace

LegalNote::LegalNote(UrlOpener& opener, QWidget* parent) : QLabel(parent), opener_(opener) {
    setObjectName("legal-note");
    setFont(kit::font(11));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QLabel::linkActivated, this, &LegalNote::openAnchor);
    restyle();
}

QString LegalNote::html(const QString& markdown, const QColor& linkColor) {
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]*)\]\(([^)]*)\))"));
    QString out;
    qsizetype at = 0;
    auto it = link.globalMatch(markdown);
    while (it.hasNext()) {
        const auto m = it.next();
        out += markdown.mid(at, m.capturedStart() - at).toHtmlEscaped();
        out += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                   .arg(m.captured(2).toHtmlEscaped(), linkColor.name(), m.captured(1).toHtmlEscaped());
        at = m.capturedEnd();
    }
    out += markdown.mid(at).toHtmlEscaped();
    return out;
}

void LegalNote::openAnchor(const QString& anchor) {
    if (anchor == QLatin1String("terms")) {
        WebAddresses::open(WebAddresses::termsPage(), opener_);
    } else if (anchor == QLatin1String("privacy")) {
        WebAddresses::open(WebAddresses::privacyPage(), opener_);
    }
}

bool LegalNote::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange) restyle();
    return handled;
}

void LegalNote::restyle() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, kit::color(Color::macMuted));
    setPalette(p);
    setText(html(QString::fromUtf8(legalNoteText), kit::color(Color::macInk)));
}

SignInChoices::SignInChoices(AccountModelInterface& account, UrlOpener& opener, QWidget* parent)
    : QWidget(parent), account_(account) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    google_ = new kit::MacButton(kit::ButtonStyle::primary, QString::fromUtf8("通过 Google 登录"), this);
    google_->setObjectName("sign-in-google");
    google_->setDefault(true);
    web_ = new kit::MacButton(kit::ButtonStyle::secondary, QString::fromUtf8("用 Apple 或邮箱登录"), this);
    web_->setObjectName("sign-in-web");
    for (auto* b : {google_, web_}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(b);
    }
    connect(google_, &QPushButton::clicked, this, [this] { account_.signInWithGoogle(); });
    connect(web_, &QPushButton::clicked, this, [this] { account_.signInWithWeb(); });

    progress_ = new QWidget(this);
    auto* row = new QHBoxLayout(progress_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Spinner(progress_));
    auto* busyText = new kit::KitLabel(QString::fromUtf8("正在登录…"), Color::macMuted, progress_);
    busyText->setFont(kit::font(12));
    row->addWidget(busyText);
    row->addStretch(1);
    column->addWidget(progress_);

    // The model's message, shown as it is, with no few characters alone on its last line.
    status_ = new SpacedLabel(QString(), Color::macInk, kit::font(12), 0, this);
    status_->setObjectName("sign-in-status");
    column->addWidget(status_);

    legal_ = new LegalNote(opener, this);
    legal_->setContentsMargins(0, 4, 0, 0);  // 4 on top of the column's spacing
    column->addWidget(legal_);

    subscriptions_.push_back(account_.busy().subscribe([this](bool) { sync(); }));
    subscriptions_.push_back(account_.status().subscribe([this](const auto&) { sync(); }));
    sync();
}

void SignInChoices::sync() {
    const bool busy = *account_.busy();
    setEnabled(!busy);
    progress_->setVisible(busy);
    const auto& status = *account_.status();
    status_->setVisible(status.has_value());
    status_->setText(status ? QString::fromStdString(*status) : QString());
}

void SignInChoices::pressDefault() {
    if (!isEnabled() || *account_.busy()) return;
    google_->click();
}

SignInPage::SignInPage(AccountModelInterface& account, UrlOpener& opener, QWidget* parent) : QWidget(parent) {
    setObjectName("sign-in-page");
    setFocusPolicy(Qt::StrongFocus);
    auto* logo = new TavikKeyLogo(23, this);
    logo->adjustSize();
    logo->move(20, 58);

    card_ = new QWidget(this);
    card_->setObjectName("sign-in-card");
    card_->setFixedWidth(440);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(0);
    column->addWidget(new kit::MacTitle(QString::fromUtf8("登录 TavikKey"), 30, card_));
    column->addSpacing(10);
    auto* subtitle = new SpacedLabel(QString::fromUtf8(signInSubtitle), Color::macMuted, kit::font(14), 3, card_);
    subtitle->setObjectName("sign-in-subtitle");
    column->addWidget(subtitle);
    column->addSpacing(26);
    choices_ = new SignInChoices(account, opener, card_);
    column->addWidget(choices_);

    placeCard();
}

void SignInPage::placeCard() {
    // Placed by hand: the card's height is what its wrapped texts need at its fixed width.
    const int h = card_->layout()->hasHeightForWidth() ? card_->layout()->totalHeightForWidth(card_->width())
                                                        : card_->sizeHint().height();
    card_->setGeometry((width() - card_->width()) / 2, std::max(0, (height() - h) / 2), card_->width(), h);
}

void SignInPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

bool SignInPage::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) placeCard();
    return QWidget::event(event);
}

void SignInPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::color(Color::macCanvas));
    const QRectF box = QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintShadow(p, box, 18, 14, 4, 0.05);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, 18, 18);
    p.fillPath(shape, kit::color(Color::macSurface));
    p.setPen(QPen(kit::color(Color::macLine), 1));
    p.drawPath(shape);
}

void SignInPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choices_->pressDefault();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tavik::app
