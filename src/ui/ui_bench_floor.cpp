// The floors of the start benchmarks, with the toolkit flags the product
// uses (software renderer, Basic style) and its window's flags (a frameless
// top-most tool window), shown at once and left running until killed:
//   ui_bench_floor <width> <height>        a bare Qt Quick window of that
//                                          size with one text, nothing else
//                                          imported;
//   ui_bench_floor <width> <height> <qml>  the markup in that file (a
//                                          static copy of the first page;
//                                          @WIDTH@ and @HEIGHT@ in it take
//                                          the size),
//                                          with the bundled Roboto faces
//                                          added first as the product adds
//                                          them.
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ui_bench_floor <width> <height> [<page.qml>]\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle("Basic");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    QByteArray markup;
    if (argc == 4) {
        for (const char* face : {"Regular", "Medium", "Bold"}) {
            const QString path = QStringLiteral(":/fonts/Roboto-%1.ttf").arg(QLatin1String(face));
            if (QFontDatabase::addApplicationFont(path) < 0) {
                std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
                return 1;
            }
        }
        QGuiApplication::setFont(QFont(QStringLiteral("Roboto")));
        QFile file(QString::fromLocal8Bit(argv[3]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 1;
        }
        markup = file.readAll()
                     .replace("@WIDTH@", QByteArray::number(width))
                     .replace("@HEIGHT@", QByteArray::number(height));
    } else {
        markup = QStringLiteral("import QtQuick\n"
                                "Window { width: %1; height: %2; visible: true\n"
                                "  flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint\n"
                                "  Text { anchors.centerIn: parent; text: \"Hello, world\" } }\n")
                     .arg(width)
                     .arg(height)
                     .toUtf8();
    }
    QQmlApplicationEngine engine;
    engine.loadData(markup);
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}
