// Building the frame set: the panel tree from the layout in Capdeck.ini, one plug-in
// library per component element, and the error check after each of them.
#include "shell/frame_set.h"

#include "shell/branding.h"
#include "shell/data_source.h"
#include "shell/host_exceptions.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"
#include "shell/plugin_panel.h"
#include "shell/process_end.h"

#include "settings/catalogue.h"
#include "settings/language.h"

#include "platform/dialogs.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/sync.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cctype>
#include <cstdio>

namespace {

std::string Key(const char* name, int number, const char* suffix = "") {
    return name + std::to_string(number) + suffix;
}

// Section of the child in column n, row i (characters 48 + n and 48 + i).
std::string ChildSection(const std::string& parent, int column, int row) {
    // Worked example: for parent "Frame", column 2 and row 1 this gives "Frame_21". Since '0' is
    // 48, a column or row above 9 gives a character past '9', for example ':' for 10.
    return parent + "_" + static_cast<char>(48 + column) + static_cast<char>(48 + row);
}

// Reads a profile entry as a double. An empty entry, text that stod rejects, or an infinite or NaN
// result each give def. Trailing text after a number is accepted because used is never checked, so
// "0.5abc" reads as 0.5.
double ProfileReal(const std::string& file, const std::string& section, const std::string& key,
                   double def) {
    const std::string text = platform::ProfileString(file, section, key, "");
    if (text.empty()) return def;
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        return std::isfinite(value) ? value : def;
    } catch (const std::exception&) {
        return def;
    }
}

// Keeps the trailing separator so a file name can be appended directly. A path with no slash or
// backslash gives an empty folder, and the appended name then stays relative.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.b.dll" becomes "a.b" and a name without a dot is returned unchanged.
std::string WithoutExtension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Widgets aligned to fill their parent (tab controls, settings boxes, tab sheets' panels).
void FillParent(QWidget* parent, QWidget* child) {
    // Only the first child creates the zero-margin vertical layout. Later children are appended to
    // whatever layout the parent already has.
    if (parent->layout() == nullptr) {
        auto* layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    parent->layout()->addWidget(child);
}

// Repaints the loading form at once while it is visible. Without a main form or a loading form,
// this does nothing.
void RepaintSplash() {
    if (TMainForm* hub = TMainForm::Instance()) {
        if (QWidget* splash = reinterpret_cast<QWidget*>(hub->LoadForm())) {
            if (splash->isVisible()) splash->repaint();
        }
    }
}

} // namespace

// Walks the layout profile recursively and creates widgets under the frame set. It stores what it
// finds (tab control, settings box, entry points, module windows) in TFormFrameSet's fields.
// layout_ refers to the frame set's own string, so the frame set must outlive the builder.
class FrameSetBuilder {
public:
    explicit FrameSetBuilder(TFormFrameSet& frameSet)
        : f_(frameSet), layout_(frameSet.layoutFile_) {}

    // Dispatches on the first letter only, ignoring case, so "Split", "s" and "Splitter" all build
    // a split. A missing or empty Kind becomes "Empty", and an unrecognised letter leaves the
    // parent empty.
    void BuildElement(QWidget* parent, const std::string& section) {
        RepaintSplash();
        std::string kind = platform::ProfileString(layout_, section, "Kind", "Empty");
        if (kind.empty()) kind = "Empty";
        switch (std::toupper(static_cast<unsigned char>(kind[0]))) {
        case 'S':
            BuildSplit(parent, section);
            break;
        case 'T':
            BuildTabs(parent, section);
            break;
        case 'D':
            BuildSettingsArea(parent);
            break;
        case 'C':
            BuildComponent(parent, section);
            break;
        default:
            break;
        }
    }

private:
    void BuildSplit(QWidget* parent, const std::string& section) {
        const int columns = platform::ProfileInt(layout_, section, "HSplit", 1);
        const int rows = platform::ProfileInt(layout_, section, "VSplit", 1);
        // A non-positive HSplit or VSplit builds no panels at all. Rows form the outer loop, so
        // children are built row by row.
        if (columns <= 0 || rows <= 0) return;
        const int w = parent->width();
        const int h = parent->height();
        for (int i = 1; i <= rows; ++i) {
            for (int n = 1; n <= columns; ++n) {
                auto* panel = new TPluginPanel(parent);
                ReadPanelGeometry(*panel, section, n, i, columns, rows);
                // Each edge is computed with 64-bit products, and a panel's right edge equals the
                // next panel's left edge, so rounding leaves no gaps. Worked example: width 100
                // over 3 columns gives lefts 0, 33 and 66 and widths 33, 33 and 34.
                const int left = static_cast<int>(static_cast<long long>(w) * (n - 1) / columns);
                const int top = static_cast<int>(static_cast<long long>(h) * (i - 1) / rows);
                panel->setGeometry(left, top,
                                   static_cast<int>(static_cast<long long>(w) * n / columns) - left,
                                   static_cast<int>(static_cast<long long>(h) * i / rows) - top);
                panel->show();
                // The child is built after the panel is sized because a nested split divides the
                // panel's current width and height.
                BuildElement(panel, ChildSection(section, n, i));
            }
        }
    }

    // Neighbouring cells share boundary keys: x(n-1) and x(n) are the edges of column n, so column
    // 2's left keys are column 1's right keys. Offsets default to 0 and factors to even fractions.
    // With 3 columns, column 2 gets 1/3 and 2/3 unless x1k or x2k is set.
    void ReadPanelGeometry(TPluginPanel& panel, const std::string& section, int n, int i,
                           int columns, int rows) {
        panel.LeftOffset = ProfileReal(layout_, section, Key("x", n - 1), 0);
        panel.TopOffset = ProfileReal(layout_, section, Key("y", i - 1), 0);
        panel.RightOffset = ProfileReal(layout_, section, Key("x", n), 0);
        panel.BottomOffset = ProfileReal(layout_, section, Key("y", i), 0);
        panel.LeftFactor = ProfileReal(layout_, section, Key("x", n - 1, "k"),
                                       static_cast<double>(n - 1) / columns);
        panel.TopFactor =
            ProfileReal(layout_, section, Key("y", i - 1, "k"), static_cast<double>(i - 1) / rows);
        panel.RightFactor =
            ProfileReal(layout_, section, Key("x", n, "k"), static_cast<double>(n) / columns);
        panel.BottomFactor =
            ProfileReal(layout_, section, Key("y", i, "k"), static_cast<double>(i) / rows);
    }

    void BuildTabs(QWidget* parent, const std::string& section) {
        // HSplit is reused as the tab count, and zero or a negative value leaves the tab control
        // empty.
        const int count = platform::ProfileInt(layout_, section, "HSplit", 1);
        auto* tabs = new QTabWidget(parent);
        tabs->setObjectName("TabControl");
        FillParent(parent, tabs);
        // This is overwritten on every tab element, so the frame set keeps the last tab control
        // created.
        f_.tabs_ = tabs;
        for (int n = 1; n <= count; ++n) {
            const std::string key = Key("TabName", n);
            const std::string stored =
                platform::ProfileString(layout_, section, key, "Tab " + std::to_string(n));
            const std::string caption = GetLayoutString(section, key, stored);
            auto* sheet = new QWidget;
            sheet->setObjectName(QString::fromStdString("TabSheet" + std::to_string(n)));
            tabs->addTab(sheet, QString::fromStdString(caption));
            auto* panel = new TPluginPanel(sheet);
            FillParent(sheet, panel);
            // Each tab's content uses column n, row 1. Worked example: tab 3 of section "Frame_11"
            // reads section "Frame_11_31".
            BuildElement(panel, ChildSection(section, n, 1));
        }
    }

    void BuildSettingsArea(QWidget* parent) {
        auto* box = new QGroupBox(parent);
        box->setObjectName("SettingsBox");
        FillParent(parent, box);
        f_.settingsBox_ = box;
    }

    void BuildComponent(QWidget* parent, const std::string& section) {
        // Only a plug-in panel can host a library. Under any other parent, a component just sends
        // the progress message.
        if (auto* panel = dynamic_cast<TPluginPanel*>(parent)) {
            // Loading is repeated for as long as the error check reports Retry.
            while (!LoadLibraryInto(*panel, section)) {
            }
        }
        SendMessageA(f_.hub_.Handle(), hostmsg::Number(hostmsg::kProgress), 0, 3);
    }

    void SetLoadingText(const std::string& text) {
        f_.loadingText_ = text;
        RepaintSplash();
    }

    // Returns false when the error check asks for the library to be loaded again.
    bool LoadLibraryInto(TPluginPanel& panel, const std::string& section) {
        panel.LibraryName = platform::ProfileString(layout_, section, "Library", "");
        // A missing Library key throws and unwinds the whole recursive build from this element.
        if (panel.LibraryName.empty()) throw EDllNameException(section);
        SetLoadingText(catalogue::IntiLibMessage() + " " + panel.LibraryName + "...");
        platform::WriteProfileString(layout_, section, "Library", panel.LibraryName);

        // On failure no entry points are bound for this panel. A driver DestroyModuleWindow bound
        // by an earlier library is still called.
        panel.LibraryHandle = LoadLibraryA(panel.LibraryName.c_str());
        if (panel.LibraryHandle == nullptr) {
            std::fprintf(stderr, "Capdeck: cannot load the plug-in library %s\n",
                         panel.LibraryName.c_str());
            if (f_.driver_.DestroyModuleWindow != nullptr) f_.driver_.DestroyModuleWindow();
        } else {
            BindEntryPoints(panel);
        }

        const std::string iniFile =
            platform::ProfileString(layout_, section, "IniFile", FileNameOf(layout_));
        // Writing the resolved value back stores the default in the layout file when the key was
        // absent.
        platform::WriteProfileString(layout_, section, "IniFile", iniFile);
        // The settings file is resolved next to the layout file: with layout "cfg/Capdeck.ini" and
        // IniFile "cam.ini" the path is "cfg/cam.ini". By default plug-ins share the layout file
        // itself, under a section named after the library without its extension.
        const std::string settingsPath = FolderOf(layout_) + iniFile;
        const std::string sectionName = platform::ProfileString(
            layout_, section, "SectionName", WithoutExtension(panel.LibraryName));
        platform::WriteProfileString(layout_, section, "SectionName", sectionName);

        const bool isDriver = panel.LibraryName == "lmdhost.dll";
        // The driver library sends one extra progress message before its window is created.
        if (isDriver) SendMessageA(f_.hub_.Handle(), hostmsg::Number(hostmsg::kProgress), 0, 10);
        // CreateModuleWindow is called only if it was bound. The main form's handle is passed in
        // the instance-handle argument.
        if (panel.CreateModuleWindow != nullptr) {
            panel.ModuleWindow =
                panel.CreateModuleWindow(reinterpret_cast<HINSTANCE>(f_.hub_.Handle()),
                                         panel.Handle(), settingsPath.c_str(), sectionName.c_str());
        }
        AfterModuleWindow(panel);
        if (panel.UpdateMainMenu != nullptr) panel.UpdateMainMenu(f_.menuBar());
        // Narrowing the panel by one pixel and restoring it produces two resize events, so the
        // panel's resize handling runs with the new module window present.
        panel.resize(panel.width() - 1, panel.height());
        panel.resize(panel.width() + 1, panel.height());
        return LibraryErrorCheck();
    }

    // GetProcAddress gives null for any export the library lacks. CreateModuleWindow and
    // UpdateMainMenu are checked for null before they are called.
    void BindEntryPoints(TPluginPanel& panel) {
        HMODULE module = panel.LibraryHandle;
        panel.CreateModuleWindow = reinterpret_cast<PluginCreateModuleWindowFn>(
            GetProcAddress(module, "CreateModuleWindow"));
        panel.DestroyModuleWindow = reinterpret_cast<PluginDestroyModuleWindowFn>(
            GetProcAddress(module, "DestroyModuleWindow"));
        // Only the driver library's exports are copied into f_.driver_, and it is also the only
        // library that binds CameraIsOnline and the parameter functions.
        if (panel.LibraryName == "lmdhost.dll") {
            FrameSetDriverEntries& d = f_.driver_;
            d.DestroyModuleWindow = panel.DestroyModuleWindow;
            d.CameraIsOnline =
                reinterpret_cast<PluginCameraIsOnlineFn>(GetProcAddress(module, "CameraIsOnline"));
            d.EnumParameterValues = reinterpret_cast<decltype(d.EnumParameterValues)>(
                GetProcAddress(module, "EnumParameterValues"));
            d.SetApplicationParameter = reinterpret_cast<decltype(d.SetApplicationParameter)>(
                GetProcAddress(module, "SetApplicationParameter"));
        }
        // destroyList_ keeps DestroyModuleWindow and module pairs in load order, up to
        // kMaxLibraries entries.
        if (f_.libraryCount_ < TFormFrameSet::kMaxLibraries) {
            f_.destroyList_[f_.libraryCount_] = {panel.DestroyModuleWindow, module};
            ++f_.libraryCount_;
        } else {
            // A longer list would overrun the table; the library still works, it is
            // only left out of the shutdown calls.
            std::fprintf(stderr, "Capdeck: more than %d plug-in libraries; %s is not shut down\n",
                         TFormFrameSet::kMaxLibraries, panel.LibraryName.c_str());
        }
        panel.UpdateMainMenu =
            reinterpret_cast<PluginUpdateMainMenuFn>(GetProcAddress(module, "UpdateMainMenu"));
    }

    void AfterModuleWindow(TPluginPanel& panel) {
        // Library names are matched exactly, case included, to decide which frame set field
        // receives the module window.
        if (panel.LibraryName == "knobs2.dll") {
            f_.buttonPanel_ = panel.ModuleWindow;
            PushNewButtonPanelSequence();
        } else if (panel.LibraryName == "Setupdesk.dll") {
            f_.configurationPanel_ = panel.ModuleWindow;
        } else if (panel.LibraryName == "presets.dll" && panel.LibraryHandle != nullptr) {
            f_.presetsDisableControls_ = reinterpret_cast<PresetsDisableControlsFn>(
                GetProcAddress(panel.LibraryHandle, "DisableControls"));
            QAction* twain = f_.MenuItem("MenuItemRelease");
            // When the release menu item exists and is already disabled, the presets library's
            // controls are disabled at once.
            if (f_.presetsDisableControls_ != nullptr && twain != nullptr && !twain->isEnabled())
                f_.presetsDisableControls_();
        }
    }

    // Sends seven numbered parameters read from the options file. Flags become 0 or 1, with any
    // non-zero value counting as 1. The rectangle defaults to 0, 0, 320, 240, and parameter 7 is
    // always 0.
    void PushNewButtonPanelSequence() {
        const std::string& options = f_.optionsFile_;
        const auto idPhoto = [&](const char* key, int def) {
            return platform::ProfileInt(options, "idPhoto", key, def);
        };
        f_.SendFrameParameter(1, idPhoto("ACFEnable", 1) != 0 ? 1 : 0);
        f_.SendFrameParameter(2, idPhoto("RLef", 0));
        f_.SendFrameParameter(3, idPhoto("RTop", 0));
        f_.SendFrameParameter(4, idPhoto("RWid", 320));
        f_.SendFrameParameter(5, idPhoto("RHei", 240));
        f_.SendFrameParameter(
            6, platform::ProfileInt(options, "Main", "AutoFaceDetection", 1) != 0 ? 1 : 0);
        f_.SendFrameParameter(7, 0);
    }

    bool LibraryErrorCheck() {
        // The error is read and cleared on every check, so an error written by one library is
        // reported only once.
        const std::string error = platform::ProfileString(layout_, "LibError", "InitError", "");
        platform::WriteProfileString(layout_, "LibError", "InitError", "");
        if (error.empty()) return true;
        const std::string text = catalogue::CannotConnectMessage();
        const int answer = MessageBoxA(f_.Handle(), text.c_str(), branding::kProductDisplayName,
                                       MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY) {
            // Retry steps libraryCount_ back by one, never below zero, and returning false makes
            // BuildComponent load the same section again.
            if (f_.libraryCount_ > 0) --f_.libraryCount_;
            return false;
        }
        if (answer == IDIGNORE) {
            // Ignore marks the camera as ignored and enters the camera-off state, and the build
            // carries on.
            f_.hub_.SetCameraIgnored(true);
            f_.EnterCameraOffState();
            return true;
        }
        // Abort or any other answer ends the process through the data-source signal. The following
        // return is reached only if that call returns.
        SignalDataSourceAndTerminateProcess();
        return true;
    }

    TFormFrameSet& f_;
    const std::string& layout_;
};

// Resets per-build state, including the destroy-list count, then builds the tree from the "Frame"
// section into client_. Placement, menus and check marks are applied only after the whole tree
// exists.
void TFormFrameSet::Build() {
    FrameSetBuilder builder(*this);
    settingsLayoutPending_ = true;
    libraryCount_ = 0;
    hiddenToTray_ = false;
    cameraOff_ = false;
    hub_.SetCameraIgnored(false);
    loadingText_ = catalogue::InitCameraMessage();
    RepaintSplash();
    RegisterMessages();
    builder.BuildElement(client_, "Frame");
    PlaceWindow();
    ReadSettingsHiddenAtStart();
    // With no waiting data source, capture to TWAIN is disabled. When one is waiting but there is
    // no button panel window, nothing is changed.
    if (!DataSourceWaiting())
        SetCaptureToTwainEnabled(false);
    else if (ButtonPanelWindow() != nullptr)
        // A scanning program held the device across a driver restart: the new button
        // panel offers Capture to TWAIN as well.
        PostMessageA(ButtonPanelWindow(), hostmsg::Number(hostmsg::kEnableTwain), 0, 0);
    ApplyMenuTexts();
    ReadPreviewCheckMarks();
    ChooseOrientation(nullptr);
    ChooseViewfinder(nullptr);
}
