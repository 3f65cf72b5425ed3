/*
 * Draws the application icon in code and shows it in the system tray with a two-entry menu. User
 * actions leave as this object's signals. Property changes come in through their change signals,
 * which run apply() to write the tooltip and visibility to the tray icon. The factory refuses to
 * build the object until a widget application exists.
 */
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
    // Round caps reach 1.5 units past each end, so the base spans x 10.5 to 21.5 and stops at y
    // 29.5, clear of the bottom edge.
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
    // Each size is drawn afresh, so its edges are antialiased for its own pixels rather than
    // scaled from another size.
    for (int size : {16, 20, 24, 32}) icon.addPixmap(QPixmap::fromImage(render_application_icon(size)));
    return icon;
}

TrayMenu::TrayMenu() {
    menu_ = std::make_unique<QMenu>();
    menu_->setTitle(QStringLiteral("ORVO"));
    open_ = menu_->addAction(QStringLiteral("Open ORVO"));
    menu_->addSeparator();
    exit_ = menu_->addAction(QStringLiteral("Exit"));
    connect(open_, &QAction::triggered, this, [this] { Q_EMIT tray_open_requested(); });
    connect(exit_, &QAction::triggered, this, [this] { Q_EMIT tray_exit_requested(); });

    icon_ = std::make_unique<QSystemTrayIcon>(application_icon());
    icon_->setContextMenu(menu_.get());
    // A click; a double click would otherwise toggle the window twice.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) Q_EMIT tray_icon_activated();
    });
    // Each change shows at once.
    connect(this, &TrayMenu::tray_icon_visible_changed, this, &TrayMenu::apply);
    connect(this, &TrayMenu::tray_status_text_changed, this, &TrayMenu::apply);
    // Called once by hand, since the starting values raise no change signal.
    apply();
}

TrayMenu::~TrayMenu() {
    icon_->hide();
    icon_.reset();  // before the menu it refers to
}

void TrayMenu::apply() {
    icon_->setToolTip(QStringLiteral("ORVO · ") + tray_status_text_);
    // Without a tray host the icon only remembers that it should show.
    icon_->setVisible(tray_icon_visible_);
}

Result<std::shared_ptr<TrayMenu>, std::string> new_tray_menu() {
    // No application at all and one without widgets both give null here, so one check covers both.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return fail(std::string("the tray menu needs the UI toolkit's widget application"));
    }
    return std::shared_ptr<TrayMenu>(new TrayMenu());
}

}  // namespace orvo::ui
