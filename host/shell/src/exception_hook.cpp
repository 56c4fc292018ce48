/*
 * Routes exceptions that escape event dispatch into one handler, fed by both the platform's
 * dispatch hook and the application's notify override. A layout element without a library signals
 * the data source and ends the application; a camera-off exception hands the user the frame set's
 * connection-error choice; anything else is reported in a message box and the program goes on.
 */
#include "shell/exception_hook.h"

#include "shell/branding.h"
#include "shell/data_source.h"
#include "shell/frame_set.h"
#include "shell/host_exceptions.h"
#include "shell/main_form.h"

#include "settings/catalogue.h"

#include "platform/dialogs.h"
#include "platform/window.h"

#include <cstdio>
#include <string>

namespace {

// The crash report: the localized crash text and what went wrong; the program goes on.
void ReportCrash(const std::string& what) {
    std::fprintf(stderr, "Capdeck: unhandled exception: %s\n", what.c_str());
    std::string text;
    // The crash text is the value of the ExceptMsg entry; when several match the last wins, and
    // with none the box shows only what went wrong.
    for (const auto& [key, value] : catalogue::MadExceptTexts()) {
        if (key == "ExceptMsg") text = value;
    }
    text += "\n\n" + what;
    MessageBoxA(nullptr, text.c_str(), branding::kProductDisplayName, MB_OK | MB_ICONERROR);
}

} // namespace

void HandleHostException(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const EDllNameException& e) {
        std::fprintf(stderr, "Capdeck: the layout element [%s] names no library\n", e.what());
        SignalDataSource();
        if (TMainForm* hub = TMainForm::Instance()) hub->TerminateApplication();
    } catch (const ECameraOFFException&) {
        if (TMainForm* hub = TMainForm::Instance()) {
            if (TFormFrameSet* frameSet = hub->FrameSet()) frameSet->ConnectionErrorChoice();
        }
    } catch (const std::exception& e) {
        ReportCrash(e.what());
    } catch (...) {
        ReportCrash("unknown exception");
    }
}

void InstallExceptionHook() {
    platform::SetDispatchExceptionHandler(HandleHostException);
}

CapdeckApplication::CapdeckApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CapdeckApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleHostException(std::current_exception());
        // Returns false to Qt, as an event that was not handled, once the handler has run.
        return false;
    }
}
