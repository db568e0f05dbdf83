#pragma once

#include <functional>
#include <string>

class QWidget;

// The application object's duties: the error box for a failure that leaves an event handler, and the
// one wrapper through which every handler is connected.
namespace tarnvell {

// The program keeps no settings, but Qt's file dialog stores its last state in the user's configuration
// (QtProject.conf) when it closes. Call before the first dialog: from then on Qt's settings have no place
// to go, so that nothing is written, and nothing of another program's state is read back.
void keepNoSettings();

// Shows the application error box, owned by `owner` (nullptr: the active window): the message and, on a line
// of its own, the system's reason where the message's fixed text leaves it out.
void showApplicationError(const std::string& message, const std::string& cause = {},
                          QWidget* owner = nullptr);

// Calls the handler; a failure that leaves it is shown in the application error box and goes no further,
// so that no exception crosses Qt's event loop. This is the only place where the program's handlers
// are caught.
void runHandler(const std::function<void()>& handler);

// A slot for Qt's connect that runs receiver->handler() through runHandler; the signal's arguments
// are not passed on.
template <class Receiver> auto guarded(Receiver* receiver, void (Receiver::*handler)()) {
    return [receiver, handler] { runHandler([&] { (receiver->*handler)(); }); };
}

}  // namespace tarnvell
