#include "settings/about_form.h"

#include "settings/catalogue.h"
#include "settings/comma_list.h"
#include "shell/branding.h"
#include "shell/data_folder.h"

#include "platform/module.h"
#include "platform/profile.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Used in place of a version whenever a file or its version resource cannot be read, so every
// component line still gets a value.
constexpr const char* kNoVersion = "0.0.0.0";

// Module names keep their ".dll" form in lists and labels; the file beside the program
// has ".so" in its place, as the loader resolves it.
std::string ModuleFile(const std::string& folder, const std::string& name) {
    std::string file = name;
    // Only a ".dll" ending, in any letter case, is swapped: "CDSDK.DLL" becomes "CDSDK.so", and a
    // name without that ending is joined unchanged. The folder is joined as given, so it must
    // already end with a separator.
    if (file.size() >= 4) {
        std::string tail = file.substr(file.size() - 4);
        for (char& c : tail)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".dll") file.replace(file.size() - 4, 4, ".so");
    }
    return folder + file;
}

std::string VersionValue(const std::string& path, const char* valueName) {
    // Reads the whole version block, finds its first translation, then asks for the named string
    // under that translation's key.
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return kNoVersion;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return kNoVersion;
    void* value = nullptr;
    UINT length = 0;
    // Only the first language and code-page pair is used, whatever others the resource lists;
    // fewer than four bytes means no pair and gives the fallback.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        length < 4 || value == nullptr)
        return kNoVersion;
    WORD pair[2];
    std::memcpy(pair, value, sizeof pair);
    char key[9];
    // The two 16-bit words become eight upper-case hex digits, for example 0x1 and 0x2A give
    // "0001002A", which is the subkey under StringFileInfo.
    std::snprintf(key, sizeof key, "%04X%04X", pair[0], pair[1]);
    const std::string query = std::string("\\StringFileInfo\\") + key + "\\" + valueName;
    if (!VerQueryValueA(block.data(), query.c_str(), &value, &length) || value == nullptr ||
        length < 2)
        return kNoVersion;
    const char* text = static_cast<const char*>(value);
    // The length bounds the scan, so a value without a terminating zero still stops inside the
    // block.
    std::string version(text, strnlen(text, length));
    std::string out;
    for (char c : version) {
        if (c == ' ') continue;
        out += c == ',' ? '.' : c;
    }
    return out;
}

QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

std::string GetFileVersionText(const std::string& path) {
    return VersionValue(path, "FileVersion");
}

std::string GetProductVersionText(const std::string& path) {
    return VersionValue(path, "ProductVersion");
}

std::vector<std::string> ComponentLines(const std::string& dir, const std::string& programFile,
                                        const std::string& driverSettings) {
    const auto ver = [&](const std::string& name) {
        return GetFileVersionText(ModuleFile(dir, name));
    };
    std::vector<std::string> lines;
    // The program's own line takes its version straight from the full program path, with "-A"
    // appended.
    lines.push_back("Capdeck.exe: " + GetFileVersionText(programFile) + "-A");
    lines.push_back("lmdhost.dll: " + ver("lmdhost.dll"));
    // The driver names come from the comma list under LMDS in the driver settings file, and each
    // is printed as the name, a blank, then its version.
    for (const std::string& name :
         ParseCommaList(platform::ProfileString(driverSettings, "LMDS", "CommaText", "")))
        lines.push_back(name + " " + ver(name));
    const std::pair<const char*, const char*> always[] = {{"Setupdesk.dll: ", "Setupdesk.dll"},
                                                          {"knobs2.dll: ", "knobs2.dll"},
                                                          {"Presets.dll: ", "presets.dll"},
                                                          {"Scanlet.dll: ", "Scanlet.dll"},
                                                          {"Rasterkit.dll: ", "Rasterkit.dll"}};
    for (const auto& [label, name] : always)
        lines.push_back(label + ver(name));
    const std::pair<const char*, const char*> present[] = {{"CD SDK: ", "CDSDK.dll"},
                                                           {"PR SDK: ", "PRSDK.dll"},
                                                           {"Olympus SDK: ", "RyeDLL.dll"},
                                                           {"Olympus SLR SDK: ", "Mocha.dll"}};
    // The error_code overload keeps exists from throwing, so an unreadable path simply counts as
    // absent and its line is left out.
    std::error_code ignored;
    for (const auto& [label, name] : present) {
        if (std::filesystem::exists(ModuleFile(dir, name), ignored))
            lines.push_back(label + ver(name));
    }
    lines.push_back("Retouchcore.dll: " + ver("Retouchcore.dll"));
    lines.push_back("Retouchview.dll: " + ver("Retouchview.dll"));
    // Two empty lines separate the modules from the OpenCV text and its product version.
    lines.push_back("");
    lines.push_back("");
    lines.push_back(catalogue::OpenCVString());
    lines.push_back("OpenCV: " + GetProductVersionText(ModuleFile(dir, "cv100.dll")));
    return lines;
}

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("FormAbout");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    image1_ = NamedLabel("Image1", QString(), this);
    image1_->setFixedSize(32, 32);
    labelName_ = NamedLabel("LabelName", QString(), this);
    labelInfo_ = NamedLabel("LabelInfo", QString(), this);
    labelCopyright_ = NamedLabel("LabelCopyright", QString(), this);
    labelAboutInfo_ = NamedLabel("LabelAboutInfo", QString(), this);
    labelAboutInfo_->setWordWrap(true);
    // Caps the sales text at three lines of the label's font, so a long text cannot push the
    // version list down.
    labelAboutInfo_->setMaximumHeight(labelAboutInfo_->fontMetrics().lineSpacing() * 3);
    label11_ = NamedLabel("Label11", QString(), this);
    memo1_ = new QPlainTextEdit(this);
    memo1_->setObjectName("Memo1");
    memo1_->setReadOnly(true);
    memo1_->setFixedSize(181, 84);
    memo1_->setBackgroundRole(QPalette::Button);
    // The text area's base colour is set to the button colour, so the read-only list blends with
    // the dialog background.
    QPalette palette = memo1_->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    memo1_->setPalette(palette);
    button1_ = new QPushButton("Close", this);
    button1_->setObjectName("Button1");
    button1_->setDefault(true);
    connect(button1_, &QPushButton::clicked, this, [this] { close(); });

    auto* head = new QHBoxLayout;
    head->addWidget(image1_, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    for (QLabel* label : {labelName_, labelInfo_, labelCopyright_})
        names->addWidget(label);
    head->addLayout(names, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(labelAboutInfo_);
    layout->addWidget(label11_);
    layout->addWidget(memo1_, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addWidget(button1_, 0, Qt::AlignHCenter);
    FormCreate();
    // Sized after FormCreate, so the size hint already reflects the filled texts, with 268 by 285
    // as the minimum.
    setFixedSize(std::max(sizeHint().width(), 268), std::max(sizeHint().height(), 285));
}

void TFormAbout::FormCreate() {
    // The application's window icon is set first, so it remains whenever no branding icon file is
    // named or that file has no usable sizes.
    image1_->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    if (std::strlen(branding::kIconFile) != 0) {
        // A broken or missing picture leaves the built-in one.
        const QIcon icon(QString::fromStdString(GetDataFolder() + "/" + branding::kIconFile));
        if (!icon.availableSizes().isEmpty()) image1_->setPixmap(icon.pixmap(32, 32));
    }
    setWindowTitle(
        QString::fromStdString(catalogue::AboutName() + " " + branding::kProductDisplayName));
    labelName_->setText(
        QString("%1 %2").arg(branding::kProductDisplayName, branding::kVersionText));
    labelInfo_->setText(branding::kDescription);
    labelAboutInfo_->setText(branding::kSales);
    labelCopyright_->setText(branding::kCopyright);
    label11_->setText(QString::fromStdString(catalogue::ComponentsTitle()));
    memo1_->clear();
    // The driver list is read from lmdhost.ini in the data folder, and versions from modules
    // beside the program.
    for (const std::string& line : ComponentLines(
             platform::ProgramFolder(), platform::ProgramFile(), GetDataFolder() + "/lmdhost.ini"))
        memo1_->appendPlainText(QString::fromStdString(line));
    memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Appending leaves the view at the last line, so the cursor is moved back to show the list
    // from its top.
    memo1_->moveCursor(QTextCursor::Start);
}
