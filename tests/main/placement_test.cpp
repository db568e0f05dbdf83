#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <map>
#include <sstream>

#include "GuiTestSupport.h"

using namespace tarnvell::test;

namespace {

struct Placed {
    QRect client;
    QSize minimum;
};

// Runs the probe on a screen of the given size and scale; the windows it showed, by name, and the screen's
// available area and title bar height.
std::map<std::string, Placed> placeOn(int width, int height, const char* scale, QRect& area, int& titleBar) {
    QTemporaryDir config;
    const QString screens = config.filePath("screens.json");
    writeFile(screens.toStdString(), [&] {
        const std::string json =
            "{\"screens\":[{\"name\":\"small\",\"x\":0,\"y\":0,\"width\":" + std::to_string(width) +
            ",\"height\":" + std::to_string(height) + ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}";
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
    environment.insert("QT_SCALE_FACTOR", scale);
    probe.setProcessEnvironment(environment);
    probe.start(TARNVELL_BINARY_DIR "/tests/main/placement_probe", {});
    EXPECT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    std::istringstream lines(probe.readAllStandardOutput().toStdString());
    std::map<std::string, Placed> placed;
    std::string name;
    while (lines >> name) {
        int x, y, w, h, a, b;
        lines >> x >> y >> w >> h >> a;
        if (name == "screen") {
            area = QRect(x, y, w, h);
            titleBar = a;
            continue;
        }
        lines >> b;
        placed[name] = {QRect(x, y, w, h), QSize(a, b)};
    }
    return placed;
}

}  // namespace

// At scale 2 on a 1280 x 800 screen (640 x 400 logical pixels) every window lies inside the screen's
// available area with room for its title bar above it, and the main window can be made to fit by hand.
TEST(Placement, EveryWindowFitsASmallScreenAtScaleTwo) {
    QRect area;
    int titleBar = 0;
    const std::map<std::string, Placed> placed = placeOn(1280, 800, "2", area, titleBar);
    ASSERT_EQ(area, QRect(0, 0, 640, 400));
    for (const char* name : {"main", "about", "folder-browser", "file-open", "message-box", "error-box"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(placed.count(name)) << "the probe did not show it";
        const QRect client = placed.at(name).client;
        EXPECT_TRUE(area.contains(client))
            << client.x() << "," << client.y() << " " << client.width() << "x" << client.height();
    }
    const Placed& main = placed.at("main");
    EXPECT_GE(main.client.top(), area.top() + titleBar);  // the title bar can be reached
    EXPECT_LE(main.minimum.width(), area.width());
    EXPECT_LE(main.minimum.height(), area.height());
}

// On a screen with room to spare the main window keeps its designed size, centred.
TEST(Placement, TheMainWindowKeepsItsSizeCentredOnALargeScreen) {
    QRect area;
    int titleBar = 0;
    const std::map<std::string, Placed> placed = placeOn(1920, 1080, "1", area, titleBar);
    ASSERT_TRUE(placed.count("main"));
    const QRect client = placed.at("main").client;
    EXPECT_EQ(client.size(), QSize(727, 406));
    EXPECT_LE(std::abs(client.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(client.center().y() - area.center().y()), 1);
}
