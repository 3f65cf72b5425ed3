// The floor of the start benchmarks: a Qt Quick hello-world with the
// toolkit flags the product uses (software renderer, Basic style), one
// label in a window of the size given (`ui_bench_floor <width> <height>`),
// shown at once and left running until it is killed.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_bench_floor <width> <height>\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle("Basic");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                   "Window { width: %1; height: %2; visible: true\n"
                                   "  Label { anchors.centerIn: parent; text: \"Hello, world\" } }\n")
                        .arg(width)
                        .arg(height)
                        .toUtf8());
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}
