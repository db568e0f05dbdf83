#include "main/Application.h"

#include <QApplication>
#include <new>

#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "main/Dialogs.h"

namespace tarnvell {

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

}  // namespace tarnvell
