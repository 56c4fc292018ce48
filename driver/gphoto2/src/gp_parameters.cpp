/*
 * Maps the driver's setting names to libgphoto2 choice widgets and reads, lists and sets their
 * values. Enumerate reads a radio or menu widget, writes its choices as a value list and stores
 * them in lists_ under the setting name. SetPosition later looks a position up in that stored
 * list, so it refuses until Enumerate has run for the name. SetText and Current read the widget
 * afresh each time. Names without a widget are ignored: the setters answer true and Enumerate
 * answers 0. Failures are logged with code 6 when setting and 7 when reading.
 */
#include "gp_parameters.h"

#include "lensport/log.h"
#include "lensport/value_list.h"

#include <algorithm>
#include <memory>

namespace gphoto {
namespace {

constexpr int kSetLogCode = 6;
constexpr int kReadLogCode = 7;

struct WidgetFree {
    void operator()(CameraWidget* w) const { gp_widget_free(w); }
};
using Widget = std::unique_ptr<CameraWidget, WidgetFree>;

// The choice widget of a setting, or the libgphoto2 result that says why not.
int ReadChoiceWidget(Session& session, const char* widgetName, Widget& out) {
    // GP_ERROR_IO_INIT is among the results IsConnectionLost counts as a lost camera.
    if (!session.IsOpen()) return GP_ERROR_IO_INIT;
    CameraWidget* widget = nullptr;
    const int result =
        gp_camera_get_single_config(session.Handle(), widgetName, &widget, session.Context());
    if (result < GP_OK) return result;
    // Handed to out before the type check, so a widget of the wrong type is still freed by its
    // owner.
    out.reset(widget);
    CameraWidgetType type{};
    gp_widget_get_type(widget, &type);
    // Text, toggle, range and other widget types report GP_ERROR_NOT_SUPPORTED.
    return type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU ? GP_OK : GP_ERROR_NOT_SUPPORTED;
}

std::vector<std::string> Choices(CameraWidget* widget) {
    std::vector<std::string> choices;
    const int count = gp_widget_count_choices(widget);
    for (int i = 0; i < count; ++i) {
        const char* text = nullptr;
        // Choices that fail to read or come back null are skipped, so positions in the returned
        // list can differ from the widget's own indexes.
        if (gp_widget_get_choice(widget, i, &text) >= GP_OK && text != nullptr)
            choices.emplace_back(text);
    }
    return choices;
}

std::string CurrentText(CameraWidget* widget) {
    const char* text = nullptr;
    return gp_widget_get_value(widget, &text) >= GP_OK && text != nullptr ? text : "";
}

bool SetChoice(Session& session, const char* widgetName, const std::string& choice) {
    Widget widget;
    int result = ReadChoiceWidget(session, widgetName, widget);
    // Each step runs only after the previous one succeeded, so the result logged is the first
    // failure.
    if (result >= GP_OK) result = gp_widget_set_value(widget.get(), choice.c_str());
    if (result >= GP_OK)
        result = gp_camera_set_single_config(session.Handle(), widgetName, widget.get(),
                                             session.Context());
    if (result < GP_OK) lensport::LogErrorCode(kSetLogCode, static_cast<unsigned>(result));
    return result >= GP_OK;
}

bool Refuse() {
    // Code 0 marks a refusal by the driver itself rather than a libgphoto2 error.
    lensport::LogErrorCode(kSetLogCode, 0);
    return false;
}

} // namespace

const char* WidgetOf(std::string_view name) {
    for (const auto& s : kNamedSettings)
        if (s.name == name) return s.widget;
    return nullptr;
}

std::string ChoiceListName(const std::string& choice) {
    std::string name = choice;
    // "1/250" stays as it is, while "Auto, Flash" becomes "Auto__Flash".
    for (char& c : name)
        if (c == ' ' || c == ',' || c == '=' || c == '[' || c == ']' || c == ';') c = '_';
    return name;
}

std::int32_t Parameters::Enumerate(Session& session, std::string_view name, const char* listFile,
                                   const char* section) {
    const char* widgetName = WidgetOf(name);
    if (widgetName == nullptr) return 0;
    // Created if absent and emptied before the read, so after a failed read SetPosition refuses
    // every position for this name.
    auto& choices = lists_[std::string(name)];
    choices.clear();
    Widget widget;
    const int result = ReadChoiceWidget(session, widgetName, widget);
    if (result < GP_OK) {
        lensport::WriteListFailure(listFile, section, std::string(name),
                                   static_cast<std::uint32_t>(result));
        lensport::LogErrorCode(kReadLogCode, static_cast<unsigned>(result));
        return 0;
    }
    choices = Choices(widget.get());
    lensport::ValueListWriter list(listFile, section);
    for (const auto& choice : choices)
        list.AddItem(ChoiceListName(choice), choice);
    list.WriteCommaText();
    // The current choice is written in list-name form even when it is not among the listed
    // choices.
    list.WriteValue(ChoiceListName(CurrentText(widget.get())));
    return list.Count();
}

bool Parameters::SetPosition(Session& session, std::string_view name, std::intptr_t position) {
    const char* widgetName = WidgetOf(name);
    if (widgetName == nullptr) return true;
    const auto list = lists_.find(name);
    // After Enumerate stored 5 choices, positions 0 to 4 are set; 5 or -1 is refused and logged.
    if (list == lists_.end() || position < 0 ||
        static_cast<std::size_t>(position) >= list->second.size())
        return Refuse();
    return SetChoice(session, widgetName, list->second[static_cast<std::size_t>(position)]);
}

bool Parameters::SetText(Session& session, std::string_view name, const char* text) {
    const char* widgetName = WidgetOf(name);
    if (widgetName == nullptr) return true;
    if (text == nullptr) return Refuse();
    Widget widget;
    if (ReadChoiceWidget(session, widgetName, widget) < GP_OK) return Refuse();
    const std::vector<std::string> choices = Choices(widget.get());
    const auto found = std::find_if(choices.begin(), choices.end(), [&](const std::string& c) {
        // Accepts a display text or its list-name form; when two choices give the same list name,
        // the first one wins.
        return c == text || ChoiceListName(c) == text;
    });
    if (found == choices.end()) return Refuse();
    return SetChoice(session, widgetName, *found);
}

std::string Parameters::Current(Session& session, std::string_view name) {
    const char* widgetName = WidgetOf(name);
    Widget widget;
    if (widgetName == nullptr || ReadChoiceWidget(session, widgetName, widget) < GP_OK) return "";
    return CurrentText(widget.get());
}

} // namespace gphoto
