// ui_runtime_probe <out.png> [hold-ms]: shows a small Quick window set up as the Quick
// Access UI sets up its own (Basic style, software renderer, Roboto from the
// program's resources), waits for its first frame, saves a grab of it and
// prints what a person would see, one "name=value" line each, read back from
// the saved file; hold-ms keeps the window up that long afterwards, for a
// person to look at the screen. Exit 0 once the grab is saved; 2 on bad
// arguments, 3 when the font, the QML or the first frame is missing.
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char* name, const QString& value) {
    std::printf("%s=%s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

int fail(const QString& why) {
    std::fprintf(stderr, "ui_runtime_probe: %s\n", why.toUtf8().constData());
    return 3;
}

// The item's rectangle in the grabbed image's pixels.
QRect pixel_rect(const QQuickItem* item, qreal ratio) {
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
}

// Pixels of the rectangle that are not the background colour: the text's ink.
int ink(const QImage& image, const QRect& rect, QRgb background) {
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (background & 0xffffff)) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication app(argc, argv);
    bool hold_ok = true;
    const int hold_ms = argc == 3 ? QString::fromLocal8Bit(argv[2]).toInt(&hold_ok) : 0;
    if (argc < 2 || argc > 3 || !hold_ok || hold_ms < 0) {
        std::fprintf(stderr, "usage: ui_runtime_probe <out.png> [hold-ms]\n");
        return 2;
    }
    const QString out_path = QString::fromLocal8Bit(argv[1]);

    const int font_id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(font_id);
    if (families.isEmpty()) return fail(QStringLiteral("the bundled font did not load"));
    QApplication::setFont(QFont(families.first(), 10));

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/OrvoRuntimeProbe/Main.qml")));
    if (engine.rootObjects().isEmpty()) return fail(QStringLiteral("the QML did not load"));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return fail(QStringLiteral("the QML root is not a window"));

    // The first frame, or a limit well past a slow machine's first frame.
    qint64 first_frame_ms = -1;
    QElapsedTimer shown;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (first_frame_ms < 0) first_frame_ms = shown.elapsed();
        app.quit();
    });
    QTimer::singleShot(30000, &app, &QApplication::quit);
    shown.start();
    window->show();
    app.exec();
    if (first_frame_ms < 0) return fail(QStringLiteral("no frame within 30 s"));

    const QImage grab = window->grabWindow();
    if (grab.isNull() || !grab.save(out_path, "PNG")) return fail(QStringLiteral("the grab was not saved"));
    const QImage saved(out_path);
    if (saved.isNull()) return fail(QStringLiteral("the saved grab does not read back"));
    const qreal ratio = grab.devicePixelRatio();

    auto* swatch = window->findChild<QQuickItem*>(QStringLiteral("swatch"));
    auto* button = window->findChild<QQuickItem*>(QStringLiteral("button"));
    auto* label = window->findChild<QQuickItem*>(QStringLiteral("label"));
    if (!swatch || !button || !label) return fail(QStringLiteral("an item of the scene is missing"));

    say("platform", QGuiApplication::platformName());
    say("style", QQuickStyle::name());
    say("exposed", window->isExposed() ? QStringLiteral("true") : QStringLiteral("false"));
    say("first_frame_ms", QString::number(first_frame_ms));
    say("tray_available", QSystemTrayIcon::isSystemTrayAvailable() ? QStringLiteral("true") : QStringLiteral("false"));
    say("font", QFontInfo(label->property("font").value<QFont>()).family());
    say("grab", QStringLiteral("%1x%2").arg(saved.width()).arg(saved.height()));
    say("swatch", QColor(saved.pixel(pixel_rect(swatch, ratio).center())).name());
    // Inside the button's background, clear of its label.
    const QRect b = pixel_rect(button, ratio);
    say("button", QColor(saved.pixel(b.left() + 4, b.top() + 4)).name());
    say("text_ink", QString::number(ink(saved, pixel_rect(label, ratio), window->color().rgb())));

    // What the screen shows where the window is, once it has caught up with
    // the frame (or after 5 s): the window system really put the frame up.
    const QPoint at = pixel_rect(swatch, ratio).center();
    const QRgb expected = saved.pixel(at);
    auto screen_pixel = [&](const QImage& shot) { return shot.rect().contains(at) ? shot.pixel(at) : 0u; };
    QImage screen_shot;
    QElapsedTimer waited;
    waited.start();
    do {
        QTimer::singleShot(50, &app, &QApplication::quit);
        app.exec();
        screen_shot = window->screen()->grabWindow(0, window->x(), window->y(), window->width(), window->height())
                          .toImage();
    } while (screen_pixel(screen_shot) != expected && waited.elapsed() < 5000);
    const QFileInfo out_info(out_path);
    screen_shot.save(out_info.path() + QLatin1Char('/') + out_info.completeBaseName() + QStringLiteral("-screen.png"),
                     "PNG");
    say("screen_swatch", screen_shot.rect().contains(at) ? QColor(screen_pixel(screen_shot)).name() : QStringLiteral("none"));
    if (hold_ms > 0) {
        QTimer::singleShot(hold_ms, &app, &QApplication::quit);
        app.exec();
    }
    return 0;
}
