#include "main/ProgramIcon.h"

// The resources live in a static library: naming their initialiser here makes the linker keep them.
static void initProgramIconResources() {
    Q_INIT_RESOURCE(ProgramIcon);
}

namespace tarnvell {

QIcon programIcon() {
    static const QIcon icon = [] {
        initProgramIconResources();
        QIcon made;
        for (const int size : {16, 32, 48, 64})
            made.addFile(QStringLiteral(":/icons/tarnvell-%1.png").arg(size), QSize(size, size));
        return made;
    }();
    return icon;
}

}  // namespace tarnvell
