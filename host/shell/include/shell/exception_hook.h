// The program's exception hook: the two host exceptions become a program end or the
// connection-error choice; anything else gets the crash report. Reached from every
// dispatch point: the platform's message dispatch and Qt's event delivery.
#pragma once

#include <QApplication>

#include <exception>

// Registers the hook with the platform's message dispatch.
void InstallExceptionHook();
// The hook itself.
void HandleHostException(std::exception_ptr exception);

// Delivers Qt's events with the hook around each, so an exception raised inside a menu
// command or an event handler never unwinds through the event loop.
class CapdeckApplication : public QApplication {
public:
    CapdeckApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
