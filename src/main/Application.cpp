#include "main/Application.h"

#include <QApplication>
#include <new>

#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "main/Dialogs.h"

namespace tarnvell {

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void showApplicationError(const std::string& message) {
    dialogs().showError(QApplication::activeWindow(), QString::fromStdString(errorBoxText(message)));
}

void runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& failure) {
        showApplicationError(failure.message());
    } catch (const std::bad_alloc&) {
        showApplicationError(msg::OutOfMemory);
    } catch (const std::exception& failure) {
        showApplicationError(failure.what());
    }
}

} // namespace tarnvell
