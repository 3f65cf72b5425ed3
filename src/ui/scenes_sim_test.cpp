// The scenes program's pictures as a person looks at them: taken once the
// pages' colour changes have ended, not half way through.
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvo::ui::scenes_sim_test {
namespace {

// The share of a row of the status card (clear of its corners, its texts
// and its button) that has the colour.
double card_row_share(const QImage& image, int y, QColor colour) {
    int hits = 0, total = 0;
    for (int x = 40; x < 300; ++x, ++total) {
        if (image.pixelColor(x, y).rgb() == colour.rgb()) ++hits;
    }
    return static_cast<double>(hits) / total;
}

TEST(Scenes, TheStatusCardIsShownInItsFinalColour) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* scene;
        int bottom;  // the card's lowest row
        const char* colour;
    };
    const std::vector<Case> cases = {
        {"notice", 198, "#FFDAD6"},
        {"notice-dark", 198, "#93000A"},
        {"mirror-running", 182, "#EADDFF"},
        {"mirror-running-dark", 182, "#4F378B"},
    };
    QStringList args{folder.path()};
    for (const Case& c : cases) args << QString::fromLatin1(c.scene);
    QProcess scenes;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    scenes.setProcessEnvironment(env);
    scenes.start(QStringLiteral(ORVO_UI_SCENES), args);
    ASSERT_TRUE(scenes.waitForFinished(120000));
    ASSERT_EQ(scenes.exitCode(), 0) << scenes.readAllStandardError().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const QImage image(folder.filePath(QString::fromLatin1(c.scene) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(card_row_share(image, c.bottom, QColor(QString::fromLatin1(c.colour))), 0.9)
            << image.pixelColor(200, c.bottom).name().toStdString();
    }
}

}  // namespace
}  // namespace orvo::ui::scenes_sim_test
