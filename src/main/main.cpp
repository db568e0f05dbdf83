#include <QApplication>
#include <QLabel>

// Until the main window exists, the program shows a placeholder that says so.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnvell");
    QLabel placeholder("Tarnvell: the main window is not built yet.");
    placeholder.setWindowTitle("Tarnvell");
    placeholder.show();
    return QApplication::exec();
}
