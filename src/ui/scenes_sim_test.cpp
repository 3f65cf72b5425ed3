// The scenes program's pictures as a person looks at them: taken once the
// pages' colour changes have ended, not half way through.
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::ui::scenes_sim_test {
namespace {

// The share of a row of the status card (clear of its corners, its texts
// and its button) that has the colour.
double card_row_share(const QImage& image, int y, QColor colour) {
    // Samples x from 40 to 299, 260 pixels in all. The match is exact on red, green and blue, so a
    // pixel still part way through a colour change counts as a miss.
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
    // The bottom row is where the card's full height and its colour are tested together: a card
    // that ended higher up would leave the page's colour there.
    const std::vector<Case> cases = {
        {"notice", 198, "#FFDAD6"},
        {"notice-dark", 198, "#93000A"},
        {"mirror-running", 182, "#EADDFF"},
        {"mirror-running-dark", 182, "#4F378B"},
    };
    // The program takes the output folder first and then the scene names, so one run draws all
    // four pictures.
    QStringList args{folder.path()};
    for (const Case& c : cases) args << QString::fromLatin1(c.scene);
    QProcess scenes;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program draw without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    scenes.setProcessEnvironment(env);
    scenes.start(QStringLiteral(ORVO_UI_SCENES), args);
    // This is also false when the program could not be started, so the exit code below is read
    // only after a real run.
    ASSERT_TRUE(scenes.waitForFinished(120000));
    ASSERT_EQ(scenes.exitCode(), 0) << scenes.readAllStandardError().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const QImage image(folder.filePath(QString::fromLatin1(c.scene) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        // More than 0.9 of 260 samples means at least 235 matches; on failure the message gives
        // the colour found at x 200.
        EXPECT_GT(card_row_share(image, c.bottom, QColor(QString::fromLatin1(c.colour))), 0.9)
            << image.pixelColor(200, c.bottom).name().toStdString();
    }
}

// The README's list of scenes is the program's: its usage names every scene.
TEST(Scenes, TheReadmeNamesEveryScene) {
    QProcess scenes;
    scenes.start(QStringLiteral(ORVO_UI_SCENES), QStringList{});
    ASSERT_TRUE(scenes.waitForFinished(60000));
    // Run without arguments, the program is expected to print its usage to standard error and exit
    // with 2.
    EXPECT_EQ(scenes.exitCode(), 2);
    const std::string usage = scenes.readAllStandardError().toStdString();
    const auto listed = usage.find("\nscenes:");
    ASSERT_NE(listed, std::string::npos) << usage;
    std::vector<std::string> program;
    // The marker is 8 characters long with its newline. Everything after it is split on
    // whitespace, so the scene names must be the last thing in the usage.
    std::istringstream names(usage.substr(listed + 8));
    for (std::string name; names >> name;) program.push_back(name);

    std::ifstream in(ORVO_README, std::ios::binary);
    ASSERT_TRUE(in) << ORVO_README;
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const auto begin = readme.find("The scenes, by the names it takes:");
    ASSERT_NE(begin, std::string::npos);
    // Searching from the heading onwards skips any earlier "For example".
    const auto end = readme.find("For example", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string section = readme.substr(begin, end - begin);
    std::vector<std::string> documented;
    // Group 1 is the name without its backticks. Anything in backticks within the section counts
    // as a scene.
    const std::regex quoted("`([^`]+)`");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), quoted); it != std::sregex_iterator(); ++it)
        documented.push_back((*it)[1].str());

    // Sorting makes the order irrelevant, but a name listed twice on one side still fails.
    std::sort(program.begin(), program.end());
    std::sort(documented.begin(), documented.end());
    EXPECT_EQ(documented, program);
}

}  // namespace
}  // namespace orvo::ui::scenes_sim_test
