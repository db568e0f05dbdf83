#pragma once

class QLocale;
class QTranslator;

namespace tarnvell {

// Loads Qt's own translations (qtbase) for the locale and installs them in the application, so that
// standard buttons and the file and folder dialogs speak the user's language. Returns the installed
// translator, owned by the application, or nullptr where Qt has no translation for that language.
QTranslator* installQtTranslations(const QLocale& locale);

}  // namespace tarnvell
