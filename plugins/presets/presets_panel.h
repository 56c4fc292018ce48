// The presets panel: the camera's current settings saved under a name, applied again
// through the driver, or deleted. Presets live in presets.ini of the data folder, one
// section per preset.
#pragma once

#include "plugins/plugin_window.h"

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace presets {

// Why a name cannot name a preset ("" when it can).
std::string CheckPresetName(const std::string& name);

class TPresetsPanel : public plugins::PanelWindow {
public:
    TPresetsPanel(HWND panel, const std::string& settingsPath);
    void Save(const std::string& name);
    void Apply(const std::string& name);
    void Delete(const std::string& name);
    std::vector<std::string> Names() const;
    void DisableControls();

protected:
    bool OnRegisteredMessage(const std::string& name, WPARAM wParam, LPARAM lParam,
                             LRESULT* result) override;

private:
    void BuildControls();
    void Refill(const std::string& select = "");
    void Status(const std::string& text);

    lensport::DriverExports driver_;
    std::string listFile_;
    std::string presetsFile_;
    QComboBox* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace presets
