// Renders named scenes of the Quick Access window to PNG files, for a
// person to look at: orvo_ui_scenes <folder> [scene ...]. Without scene
// names it renders them all. Runs offscreen unless a platform is chosen.
#include <QApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "ui/component_host.h"
#include "ui/quick_access_window.h"
#include "ui/ui_toolkit.h"

using namespace orvo::ui;

namespace {

using Writes = std::vector<std::pair<const char*, UiValue>>;

QImage render(QQuickWindow& window) {
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(50);
    return window.grabWindow();
}

QImage window_scene(ColorScheme scheme, const Writes& writes) {
    SettableColorScheme source;
    source.set_scheme(scheme);
    auto window = new_quick_access_window(source);
    if (!window.ok()) {
        std::fprintf(stderr, "error: %s\n", window.error().c_str());
        return {};
    }
    for (const auto& [name, value] : writes) {
        if (auto done = window.value()->bridge().set(name, value); !done.ok()) {
            std::fprintf(stderr, "error: %s\n", done.error().c_str());
            return {};
        }
    }
    return render(window.value()->window());
}

const char* const kComponents = R"(
    Column {
        x: 16; y: 16; spacing: 12
        Row { spacing: 8
            PageHeader { accessible_label: "Back to quick access" }
            ActionButton { text: "Reset" }
            ActionButton { text: "Save"; primary: true }
        }
        Row { spacing: 8
            ActionButton { text: "Re-read"; enabled: false }
            ActionButton { text: "Save"; primary: true; enabled: false }
            ActionButton { text: "Use the detected EDID size" }
        }
        IconButton { width: 352; text: "Start mapping" }
        IconButton { width: 352; text: "Stop and restore"; enabled: false }
        IconButton { width: 352 }
        Row { spacing: 8
            SuggestionField { id: focused; width: 172; text: "38"; placeholder: "Width px"
                              suggestion: "3840"; suggestion_tail: "40" }
            SuggestionField { width: 172; placeholder: "Height px" }
        }
        SuggestionField { width: 352; text: "<b>1280</b>"; placeholder: "Width px" }
    }
    Component.onCompleted: focused.children[1].forceActiveFocus()
)";

QImage components_scene(ColorScheme scheme, std::optional<Rgb> accent) {
    SettableColorScheme source;
    source.set_scheme(scheme);
    source.set_accent(accent);
    ComponentHost host(kComponents, source);
    if (!host.errors().empty()) {
        std::fprintf(stderr, "error: %s\n", host.errors().c_str());
        return {};
    }
    return render(host.window());
}

const Writes kBusy = {
    {"mapping_busy", true},
    {"status_title", std::string("Starting")},
    {"status_detail", std::string("Creating virtual display\u2026")},
};

const Writes kNotice = {
    {"notice_text", std::string("Couldn\u2019t start mapping: device: the virtual display did not appear")},
    {"status_title", std::string("Stopped")},
    {"status_detail", std::string("Couldn\u2019t start mapping: device: <i>not italic</i>")},
};

const std::map<std::string, std::function<QImage()>>& scenes() {
    static const std::map<std::string, std::function<QImage()>> table = {
        {"idle-light", [] { return window_scene(ColorScheme::light, {}); }},
        {"idle-dark", [] { return window_scene(ColorScheme::dark, {}); }},
        {"busy", [] { return window_scene(ColorScheme::light, kBusy); }},
        {"notice", [] { return window_scene(ColorScheme::light, kNotice); }},
        {"notice-dark", [] { return window_scene(ColorScheme::dark, kNotice); }},
        {"components-light", [] { return components_scene(ColorScheme::light, std::nullopt); }},
        {"components-dark", [] { return components_scene(ColorScheme::dark, std::nullopt); }},
        {"components-accent", [] { return components_scene(ColorScheme::light, rgb_hex(0x0078D4)); }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvo_ui_scenes <folder> [scene ...]\nscenes:");
        for (const auto& [name, _] : scenes()) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (auto prepared = prepare_ui_toolkit(); !prepared.ok()) {
        std::fprintf(stderr, "error: %s\n", prepared.error().c_str());
        return 1;
    }
    int app_argc = 1;
    QApplication app(app_argc, argv);
    if (auto finished = finish_ui_toolkit(); !finished.ok()) {
        std::fprintf(stderr, "error: %s\n", finished.error().c_str());
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    std::vector<std::string> wanted;
    for (int i = 2; i < argc; ++i) wanted.emplace_back(argv[i]);
    if (wanted.empty()) {
        for (const auto& [name, _] : scenes()) wanted.push_back(name);
    }
    int status = 0;
    for (const auto& name : wanted) {
        const auto it = scenes().find(name);
        if (it == scenes().end()) {
            std::fprintf(stderr, "error: no scene named %s\n", name.c_str());
            status = 1;
            continue;
        }
        const QImage image = it->second();
        const QString path = QDir(folder).filePath(QString::fromStdString(name) + ".png");
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "error: scene %s could not be rendered\n", name.c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", path.toLocal8Bit().constData());
    }
    return status;
}
