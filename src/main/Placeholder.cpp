// Keeps the tarnvell_gui library non-empty until the main window's sources arrive.
namespace tarnvell::gui {
int placeholder() { return 0; }
}
