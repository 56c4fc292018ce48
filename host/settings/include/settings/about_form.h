// TFormAbout: the About box. It names the product and lists the installed components of
// the program folder with the versions their version blocks hold, computed once when
// the box is created.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The version text of a module file: its FileVersion (or ProductVersion) string with
// commas turned into dots and blanks removed; "0.0.0.0" when the file has none.
std::string GetFileVersionText(const std::string& path);
std::string GetProductVersionText(const std::string& path);

// The component list for a program folder (ending in a separator), the running program
// file and the driver's settings file that may name further components.
std::vector<std::string> ComponentLines(const std::string& programFolder,
                                        const std::string& programFile,
                                        const std::string& driverSettings);

class TFormAbout : public QDialog {
public:
    explicit TFormAbout(QWidget* parent = nullptr);

private:
    void FormCreate();

    QLabel* image1_ = nullptr;
    QLabel *labelName_ = nullptr, *labelInfo_ = nullptr, *labelCopyright_ = nullptr,
           *labelAboutInfo_ = nullptr, *label11_ = nullptr;
    QPlainTextEdit* memo1_ = nullptr;
    QPushButton* button1_ = nullptr;
};
