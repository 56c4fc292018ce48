// The configuration panel: every camera setting the driver offers, each as a control
// that shows the display texts of its value list with the current value chosen. A
// change goes to the camera through the driver and the lists are read again; the
// chosen values are kept in SettingsValues of the list file and restored (or read)
// at start as options.ini [Items] UpdateOnStart says.
#pragma once

#include "plugins/camera_settings.h"
#include "plugins/plugin_window.h"
#include "value_list.h"

#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QSpinBox;

namespace setupdesk {

using Setting = plugins::CameraSetting;

class TSetupPanel : public plugins::PanelWindow {
public:
    TSetupPanel(HWND panel, const std::string& listFile);
    // Restores or reads the stored values, then lists every setting.
    void Start();
    // Lists every setting again from the camera.
    void ListAll();

protected:
    // Shown again (its tab chosen): a preset or the camera may have changed the values.
    void showEvent(QShowEvent* event) override;
    bool OnRegisteredMessage(const std::string& name, WPARAM wParam, LPARAM lParam,
                             LRESULT* result) override;

private:
    struct Row {
        Setting setting;
        QComboBox* choice = nullptr; // a list setting
        QSpinBox* number = nullptr;  // a numeric one (zoom)
        lensporttool::ValueList list;
    };

    void BuildRows();
    void SeedDisplayTexts() const;
    lensporttool::ValueList List(const Setting& setting) const;
    void ShowRow(Row& row);
    void Chosen(Row& row, int position);
    void ChosenNumber(Row& row, int value);
    void KeepValue(const Row& row);
    void ApplyStoredValues();
    void ReadValuesFromCamera();
    std::string StoredValue(const char* name) const;
    void Status(const std::string& text);

    lensport::DriverExports driver_;
    std::string listFile_;
    std::string optionsFile_;
    std::vector<Row> rows_;
    QLabel* status_ = nullptr;
    bool listing_ = false; // controls are being filled, not chosen by the user
    bool started_ = false;
};

} // namespace setupdesk
