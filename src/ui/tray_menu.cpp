#include "ui/tray_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace orvo::ui {

QImage render_application_icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);  // drawn on a 32 x 32 grid
    const QColor purple(0x67, 0x50, 0xA4);
    p.setPen(Qt::NoPen);
    p.setBrush(purple);
    p.drawRoundedRect(QRectF(2, 4, 28, 20), 5, 5);  // the screen
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 10, 16, 8));  // the picture
    QPen stand(purple, 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(stand);
    p.drawLine(QPointF(16, 24), QPointF(16, 28));
    p.drawLine(QPointF(12, 28), QPointF(20, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB6, 0xF2, 0xC2));
    p.drawEllipse(QPointF(23, 9), 3, 3);  // the status light
    return image;
}

QIcon application_icon() {
    QIcon icon;
    for (int size : {16, 20, 24, 32}) icon.addPixmap(QPixmap::fromImage(render_application_icon(size)));
    return icon;
}

TrayMenu::TrayMenu() : table_(this) {
    table_.declare("tray_open_requested", UiCallbackArg::none);
    table_.declare("tray_exit_requested", UiCallbackArg::none);
    table_.declare("tray_icon_activated", UiCallbackArg::none);

    menu_ = std::make_unique<QMenu>();
    menu_->setTitle(QStringLiteral("ORVO"));
    open_ = menu_->addAction(QStringLiteral("Open ORVO"));
    menu_->addSeparator();
    exit_ = menu_->addAction(QStringLiteral("Exit"));
    connect(open_, &QAction::triggered, this, [this] { table_.fire("tray_open_requested"); });
    connect(exit_, &QAction::triggered, this, [this] { table_.fire("tray_exit_requested"); });

    icon_ = std::make_unique<QSystemTrayIcon>(application_icon());
    icon_->setContextMenu(menu_.get());
    // A click; a double click would otherwise toggle the window twice.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) table_.fire("tray_icon_activated");
    });
    apply();
}

TrayMenu::~TrayMenu() {
    icon_->hide();
    icon_.reset();  // before the menu it refers to
}

void TrayMenu::apply() {
    icon_->setToolTip(QStringLiteral("ORVO · ") + QString::fromStdString(status_));
    // Without a tray host the icon only remembers that it should show.
    icon_->setVisible(visible_);
}

std::vector<UiPropertyInfo> TrayMenu::properties() const {
    return {{"tray_icon_visible", UiType::boolean}, {"tray_status_text", UiType::string}};
}

Result<UiValue, std::string> TrayMenu::get(std::string_view name) const {
    if (name == "tray_icon_visible") return UiValue(visible_);
    if (name == "tray_status_text") return UiValue(status_);
    return fail("no property named " + std::string(name));
}

Result<void, std::string> TrayMenu::set(std::string_view name, const UiValue& value) {
    const bool is_visible = name == "tray_icon_visible";
    if (!is_visible && name != "tray_status_text") return fail("no property named " + std::string(name));
    const UiType want = is_visible ? UiType::boolean : UiType::string;
    if (type_of(value) != want) {
        return fail(type_mismatch(name, want, type_of(value)));
    }
    ControllerWriteScope scope;
    if (is_visible) {
        visible_ = std::get<bool>(value);
    } else {
        status_ = std::get<std::string>(value);
    }
    apply();
    return {};
}

Result<void, std::string> TrayMenu::on(std::string_view callback, UiHandler handler) {
    return table_.install(callback, std::move(handler));
}

Result<void, std::string> TrayMenu::on(std::string_view callback, UiIntHandler handler) {
    return table_.install(callback, std::move(handler));
}

Result<std::shared_ptr<TrayMenu>, std::string> new_tray_menu() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return fail(std::string("the tray menu needs the UI toolkit's widget application"));
    }
    return std::shared_ptr<TrayMenu>(new TrayMenu());
}

}  // namespace orvo::ui
