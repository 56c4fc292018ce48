// The program as a user gets it: the build installed into a temporary root
// (cmake --install --prefix /usr with DESTDIR, stripped like the package) and run from
// there on a fresh home, with the source and build trees hidden from it (a private
// mount namespace lays an empty folder over them where the system allows one).
#include "xvfb_support.h"

#include "ptpip/ptpip_camera.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace xvfb;

const fs::path kBuildDir = CAPDECK_BUILD_DIR;
const fs::path kSourceDir = CAPDECK_SOURCE_DIR;
// The address sanitizer writes the source file names of instrumented globals into every
// binary it builds (generated sources live in the build folder). Those names only label
// its reports, no program opens them, and a sanitizer build is never shipped.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizerBuild = true;
#else
constexpr bool kAddressSanitizerBuild = false;
#endif
#else
constexpr bool kAddressSanitizerBuild = false;
#endif
const char* const kProgramNames[] = {"Capdeck", "capdeck", "lensport"};
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsElf(const fs::path& file) {
    return ReadFile(file).compare(0, 4,
                                  "\x7f"
                                  "ELF") == 0;
}

// The run paths of an ELF file as readelf shows them ("[$ORIGIN]" each).
std::vector<std::string> RunPaths(const fs::path& file) {
    const ToolRun run = Tool(QProcessEnvironment::systemEnvironment(), "readelf",
                             {"-d", QString::fromStdString(file.string())});
    EXPECT_EQ(run.code, 0) << "readelf on " << file;
    std::vector<std::string> paths;
    for (const QString& line : run.out.split('\n'))
        if (line.contains("(RUNPATH)") || line.contains("(RPATH)"))
            paths.push_back(line.section(':', 1).trimmed().toStdString());
    return paths;
}

// The run path, as readelf shows it, that leads from a binary's folder to the program
// folder: "[$ORIGIN]" for the binaries inside it.
std::string RunPathTo(const fs::path& programFolder, const fs::path& binary) {
    const fs::path way = fs::relative(programFolder, binary.parent_path());
    return way == "." ? "[$ORIGIN]" : "[$ORIGIN/" + way.string() + "]";
}

// The modules a layout names (Library=name.dll), as the files the program loads.
std::vector<std::string> LayoutModules(const fs::path& layout) {
    std::vector<std::string> modules;
    std::ifstream in(layout);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Library=", 0) != 0) continue;
        std::string name = line.substr(8);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
            modules.push_back(name.substr(0, name.size() - 4) + ".so");
    }
    return modules;
}

// Whether this system lets an unprivileged process lay a folder over the trees.
bool CanHideTrees() {
    static const bool can =
        Tool(QProcessEnvironment::systemEnvironment(), "unshare", {"-rm", "true"}).code == 0;
    return can;
}

// The installation in a temporary root, made once per test program.
class Installation {
public:
    Installation() {
        char pattern[] = "/tmp/capdeck-installed-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root_ = pattern;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", QString::fromStdString(root_.string()));
        QProcess install;
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(CAPDECK_CMAKE_COMMAND, {"--install", QString::fromStdString(kBuildDir),
                                              "--prefix", "/usr", "--strip"});
        installed_ = install.waitForFinished(120000) &&
                     install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
        log_ = install.readAll().toStdString();
    }
    ~Installation() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    bool Installed() const { return installed_; }
    const std::string& Log() const { return log_; }
    const fs::path& Root() const { return root_; }
    fs::path Prefix() const { return root_ / "usr"; }
    fs::path ProgramFolder() const { return Prefix() / CAPDECK_INSTALL_PROGRAM_DIR; }
    fs::path Share() const { return Prefix() / CAPDECK_INSTALL_DATA_DIR; }
    fs::path Bin(const char* name) const { return Prefix() / CAPDECK_INSTALL_BINDIR / name; }

private:
    fs::path root_;
    bool installed_ = false;
    std::string log_;
};

// Removed with the test program's end.
Installation& Installed() {
    static Installation installation;
    return installation;
}

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(Installed().Installed()) << Installed().Log();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        user_ = Installed().Root() / ("user-" + name);
        fs::create_directories(Home());
        fs::create_directories(user_ / "run");
        fs::permissions(user_ / "run", fs::perms::owner_all);
        env_ = CleanEnvironment();
    }

    fs::path Home() const { return user_ / "home"; }
    fs::path DataFolder() const { return Home() / ".local/share/Quorvel/Lumetta Capture"; }

    // Only what a desktop session hands a program: no variable names the build tree.
    QProcessEnvironment CleanEnvironment() const {
        const QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment env;
        env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
        env.insert("HOME", QString::fromStdString(Home().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((user_ / "run").string()));
        env.insert("LANG", "C.UTF-8");
        for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (outer.contains(sanitizer)) env.insert(sanitizer, outer.value(sanitizer));
        // The leak checker's suppressions file lives in the source tree; a copy goes along.
        QString lsan = outer.value("LSAN_OPTIONS");
        const QRegularExpression file("suppressions=([^:]*)");
        if (const auto match = file.match(lsan); match.hasMatch()) {
            const fs::path copy = user_ / "lsan.supp";
            fs::copy_file(match.captured(1).toStdString(), copy,
                          fs::copy_options::overwrite_existing);
            lsan.replace(match.captured(0), "suppressions=" + QString::fromStdString(copy));
        }
        if (!lsan.isEmpty()) env.insert("LSAN_OPTIONS", lsan);
        return env;
    }

    // The program and its arguments, run where the source and build trees are empty.
    static std::pair<QString, QStringList> Hidden(const fs::path& program,
                                                  const QStringList& args) {
        if (!CanHideTrees()) return {QString::fromStdString(program.string()), args};
        QStringList wrapped = {"--user",
                               "--map-root-user",
                               "--mount",
                               "sh",
                               "-c",
                               "while [ \"$1\" != -- ]; do "
                               "[ ! -d \"$1\" ] || mount -t tmpfs capdeck-hidden \"$1\" || "
                               "exit 97; shift; done; shift; exec \"$@\"",
                               "hide"};
        for (const fs::path& tree : {kSourceDir, kBuildDir})
            wrapped << QString::fromStdString(tree.string());
        wrapped << "--" << QString::fromStdString(program.string());
        return {"unshare", wrapped + args};
    }

    ToolRun RunHidden(const fs::path& program, const QStringList& args) const {
        const auto [command, arguments] = Hidden(program, args);
        return Tool(env_, command, arguments);
    }

    // The libgphoto2 build sees no camera here: a network camera simulated on loopback
    // is named in the data folder that a first run of the installed tool made.
    void ConnectCamera() {
        if (std::string(CAPDECK_DRIVER) != "gphoto2") return;
        ASSERT_TRUE(camera_.Start());
        RunHidden(Installed().Bin("lensport"), {"cameras"});
        ASSERT_TRUE(fs::is_regular_file(DataFolder() / "lmdhost.ini"));
        std::ofstream(DataFolder() / "lmdhost.ini", std::ios::app)
            << "\n[Network]\nCamera1=" << camera_.PortKey() << "\n";
    }

    fs::path user_;
    QProcessEnvironment env_;
    ptpip::Camera camera_{ptpip::PortraitScene()};
};

TEST_F(InstalledProgram, EverythingInItsPlaceAndNothingPointsIntoTheBuild) {
    const Installation& in = Installed();
    for (const char* name : kProgramNames) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_symlink(in.Bin(name)));
        const std::string target = name == std::string("lensport") ? "lensport" : "Capdeck";
        EXPECT_EQ(fs::canonical(in.Bin(name)), fs::canonical(in.ProgramFolder() / target));
        EXPECT_TRUE(fs::read_symlink(in.Bin(name)).is_relative());
    }
    std::vector<std::string> modules = LayoutModules(in.Share() / "Capdeck.ini");
    EXPECT_FALSE(modules.empty());
    for (const char* module : {"Rasterkit.so", "Retouchview.so", "cv100.so", "cxcore100.so",
                               "libcapdeck-platform.so", "libcapdeck-opencv1.so"})
        modules.push_back(module);
    for (const std::string& module : modules)
        EXPECT_TRUE(fs::is_regular_file(in.ProgramFolder() / module)) << module;
    EXPECT_EQ(fs::read_symlink(in.ProgramFolder() / "lmdhost.so"), "lmdhost-" CAPDECK_DRIVER ".so");
    for (const char* file : {"Capdeck.ini", "Capdeck.html", "lmdhost.ini", "lmdhost.xml",
                             "FaceDetectData.xml", "locals/English.xml", "locals/German.xml"})
        EXPECT_TRUE(fs::is_regular_file(in.Share() / file)) << file;
    const fs::path share = in.Prefix() / "share";
    EXPECT_TRUE(fs::is_regular_file(share / "applications" / CAPDECK_APP_ID ".desktop"));
    EXPECT_TRUE(fs::is_regular_file(share / "metainfo" / CAPDECK_APP_ID ".metainfo.xml"));
    for (int size : kIconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const QImage icon(QString::fromStdString(
            (share / "icons/hicolor" / folder / "apps" / CAPDECK_APP_ID ".png").string()));
        EXPECT_EQ(icon.size(), QSize(size, size)) << folder;
    }
    // The menu entry, metadata and icons together, as a software centre reads them.
    if (!QStandardPaths::findExecutable("appstreamcli").isEmpty()) {
        const ToolRun tree =
            Tool(QProcessEnvironment::systemEnvironment(), "appstreamcli",
                 {"validate-tree", "--no-net", QString::fromStdString(in.Root().string())});
        EXPECT_EQ(tree.code, 0) << tree.out.toStdString();
    }
    // Only the prefix and, for the prefix /usr, SANE's own configuration naming the
    // backend under /etc: nothing lands in a home folder or anywhere else.
    const fs::path saneEntry = in.Root() / "etc/sane.d/dll.d/scanlet";
    for (const auto& entry : fs::recursive_directory_iterator(in.Root())) {
        const bool inPrefix = entry.path().string().rfind(in.Prefix().string(), 0) == 0;
        const bool testHome =
            fs::relative(entry.path(), in.Root()).begin()->string().rfind("user-", 0) == 0;
        if (inPrefix || testHome || !entry.is_regular_file()) continue;
        EXPECT_EQ(entry.path(), saneEntry) << "installed outside the prefix";
    }

    // No installed file names the build folder; binaries look for their modules only in
    // the program folder (beside themselves, or from SANE's backend folder).
    const std::string buildPath = kBuildDir.string() + "/";
    int binaries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(in.Prefix())) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        if (!kAddressSanitizerBuild || !IsElf(entry.path())) {
            EXPECT_EQ(ReadFile(entry.path()).find(buildPath), std::string::npos)
                << entry.path() << " names the build folder";
        }
        if (!IsElf(entry.path())) continue;
        ++binaries;
        for (const std::string& path : RunPaths(entry.path()))
            EXPECT_EQ(path, RunPathTo(in.ProgramFolder(), entry.path())) << entry.path();
    }
    EXPECT_GE(binaries, static_cast<int>(modules.size()) + 2);
}

TEST_F(InstalledProgram, LensportWorksTheCameraAndSeedsTheDataFolder) {
    if (!CanHideTrees()) std::puts("note: no mount namespace here; the trees stay visible");
    ConnectCamera();
    const ToolRun cameras = RunHidden(Installed().Bin("lensport"), {"cameras"});
    ASSERT_EQ(cameras.code, 0) << cameras.out.toStdString();
    EXPECT_TRUE(cameras.out.startsWith("* "))
        << "a camera is listed: " << cameras.out.toStdString();
    EXPECT_EQ(ReadFile(DataFolder() / "Capdeck.ini"),
              ReadFile(Installed().Share() / "Capdeck.ini"));
    EXPECT_TRUE(fs::is_regular_file(DataFolder() / "locals/English.xml"));

    const fs::path frame = user_ / "liveview.png";
    const ToolRun live =
        RunHidden(Installed().Bin("lensport"), {"liveview", "--frames", "10", "--face", "--output",
                                                QString::fromStdString(frame.string())});
    ASSERT_EQ(live.code, 0) << live.out.toStdString();
    const GuidePixels pixels = CountGuidePixels(QImage(QString::fromStdString(frame.string())));
    EXPECT_GT(pixels.guide, 100) << "the crop guide is drawn";
    EXPECT_GT(pixels.face, 20) << "the face was found with the installed cascade";
}

class InstalledProgramOnXvfb : public InstalledProgram {
protected:
    void SetUp() override {
        InstalledProgram::SetUp();
        if (HasFatalFailure()) return;
        if (const QString tool = MissingTool(); !tool.isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is missing: scripts/setup installs it";
        ASSERT_TRUE(server_.Start());
        env_ = ServerEnvironment(env_, server_.Display());
    }
    void TearDown() override {
        if (capdeck_.state() != QProcess::NotRunning) {
            capdeck_.kill();
            capdeck_.waitForFinished();
        }
    }
    void Start() {
        const auto [command, arguments] = Hidden(Installed().Bin("Capdeck"), {});
        capdeck_.setProcessEnvironment(env_);
        capdeck_.setWorkingDirectory(QString::fromStdString(Home().string()));
        capdeck_.start(command, arguments);
        ASSERT_TRUE(capdeck_.waitForStarted(10000));
    }
    // The frame set's own picture, for the AppStream metadata and for looking at it.
    void KeepWindowPicture(const QString& window, const fs::path& screen, const char* name) {
        const WindowGeometry g = Geometry(env_, window);
        const QImage picture =
            QImage(QString::fromStdString(screen.string())).copy(g.x, g.y, g.width, g.height);
        EXPECT_TRUE(picture.save(QString::fromStdString((ScreenshotFolder() / name).string())));
    }

    XvfbServer server_;
    QProcess capdeck_;
};

TEST_F(InstalledProgramOnXvfb, LiveViewWithTheGuideAndF5OnAFreshHome) {
    ConnectCamera();
    Start();
    const QString window = FindWindow(env_, "Lumetta Capture");
    ASSERT_FALSE(window.isEmpty()) << "no frame set on the screen";
    const QString classed =
        Tool(env_, "xdotool", {"search", "--onlyvisible", "--class", "^Capdeck$"}).out;
    EXPECT_TRUE(classed.split('\n').contains(window))
        << "the window's class is the desktop entry's StartupWMClass";
    const fs::path screen = ScreenshotFolder() / "installed-capdeck-xvfb.png";
    const GuidePixels pixels = WaitForLiveView(env_, screen);
    EXPECT_GT(pixels.scene, 5000) << "the portrait is in the live view";
    EXPECT_GT(pixels.guide, 200) << "the crop guide is drawn";
    EXPECT_GT(pixels.face, 50) << "the face was found";
    KeepWindowPicture(window, screen, "lumetta-capture.png");
    // The layout is the program's to rewrite; the language files stay as shipped.
    EXPECT_EQ(ReadFile(DataFolder() / "locals/English.xml"),
              ReadFile(Installed().Share() / "locals/English.xml"))
        << "the data folder was made from the shipped data";

    const fs::path picture = Home() / "Pictures" / "0001.jpg";
    Key(env_, window, "F5");
    QElapsedTimer timer;
    timer.start();
    while (!fs::exists(picture) && timer.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_TRUE(fs::exists(picture)) << "F5 stores a picture";
    EXPECT_GT(fs::file_size(picture), 100000u);
    Key(env_, window, "alt+x");
    EXPECT_TRUE(capdeck_.waitForFinished(15000)) << "Alt+X ends the program";
    EXPECT_EQ(capdeck_.exitCode(), 0);
}

TEST_F(InstalledProgramOnXvfb, MissingShippedDataIsReportedAndNothingIsMade) {
    const fs::path share = Installed().Share();
    const fs::path away = share.string() + ".away";
    fs::rename(share, away);
    struct PutBack {
        fs::path from, to;
        ~PutBack() { fs::rename(from, to); }
    } putBack{away, share};

    capdeck_.setProcessChannelMode(QProcess::SeparateChannels);
    Start();
    const QString box = FindWindow(env_, "Lumetta Capture");
    ASSERT_FALSE(box.isEmpty()) << "a message box says what is wrong";
    Key(env_, box, "Return");
    ASSERT_TRUE(capdeck_.waitForFinished(15000)) << "the program ends after the message";
    EXPECT_EQ(capdeck_.exitCode(), 1);
    const std::string err = capdeck_.readAllStandardError().toStdString();
    EXPECT_NE(err.find("no Capdeck.ini in " + share.string()), std::string::npos) << err;
    EXPECT_NE(err.find("Reinstall the program"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(DataFolder())) << "no half-made data folder";
}

} // namespace
