#include "main/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

#include "main/ProgramIcon.h"
#include "main/WindowPlacement.h"

namespace tarnvell {

namespace {

// Qt reads a filter's patterns from its last parenthesised group, separated by blanks. The description
// keeps its own parentheses in front of that group; HideNameFilterDetails then shows only the description.
QString qtNameFilter(const text::FileFilter& filter) {
    return QString::fromUtf8(filter.description) + " (" +
           QString::fromUtf8(filter.patterns).replace(';', ' ') + ")";
}

// The 1-based position of the filter the dialog reports as selected. With HideNameFilterDetails it reports
// the filter as it shows it, the description alone, so both forms are recognised.
int selectedFilterIndex(const std::vector<text::FileFilter>& filters, const QStringList& nameFilters,
                        const QString& selected, int fallback) {
    for (qsizetype i = 0; i < nameFilters.size(); ++i)
        if (selected == nameFilters[i] ||
            selected == QString::fromUtf8(filters[static_cast<std::size_t>(i)].description).simplified())
            return static_cast<int>(i) + 1;
    return fallback;
}

// What a title bar holds beside the caption: the window icon, up to three buttons and the gaps between
// them. 150 pixels leaves room for buttons of up to 30 pixels each at 96 pixels per inch.
constexpr int kTitleBarControls = 150;

void hideChild(QWidget& parent, const char* name) {
    if (QWidget* child = parent.findChild<QWidget*>(name)) child->hide();
}

class QtDialogs final : public Dialogs {
public:
    void showMessage(QWidget* owner, const QString& text) override {
        showBox(owner, QMessageBox::NoIcon, text);
    }

    void showError(QWidget* owner, const QString& text) override {
        showBox(owner, QMessageBox::Critical, text);
    }

    bool ask(QWidget* owner, const QString& text) override {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(text::kApplicationTitle), text,
                        QMessageBox::Yes | QMessageBox::No, owner);
        box.setDefaultButton(QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        box.setWindowIcon(programIcon());
        box.button(QMessageBox::Yes)->setText(QString::fromUtf8(text::kYes));
        box.button(QMessageBox::No)->setText(QString::fromUtf8(text::kNo));
        makeRoomForCaption(box);
        return box.exec() == QMessageBox::Yes;
    }

    std::optional<OpenFileAnswer> openFile(QWidget* owner, const OpenFileRequest& request) override {
        QStringList nameFilters;
        for (const text::FileFilter& filter : request.filters)
            nameFilters << qtNameFilter(filter);

        // Qt's own dialog, so that the descriptions show as written on every desktop.
        QFileDialog dialog(owner);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A typed name need not exist, unless several files may be chosen: Qt's dialog takes several only
        // of the files that are there.
        dialog.setFileMode(request.several ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);  // *.bmp matches PHOTO.BMP
        dialog.setNameFilters(nameFilters);
        if (request.filterIndex >= 1 && request.filterIndex <= nameFilters.size())
            dialog.selectNameFilter(nameFilters[request.filterIndex - 1]);
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);
        else if (!request.folder.isEmpty())
            dialog.setDirectory(request.folder);
        dialog.adjustSize();
        centreOnScreen(dialog);

        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString chosen = dialog.selectedFiles().first();
        // The current folder follows the chosen file, so a relative target folder names a folder beside it.
        QDir::setCurrent(QFileInfo(chosen).absolutePath());
        return OpenFileAnswer{chosen,
                              selectedFilterIndex(request.filters, nameFilters, dialog.selectedNameFilter(),
                                                  request.filterIndex),
                              request.several ? dialog.selectedFiles() : QStringList{chosen}};
    }

    std::optional<QString> saveFile(QWidget* owner, const SaveFileRequest& request) override {
        QStringList nameFilters;
        for (const text::FileFilter& filter : request.filters)
            nameFilters << qtNameFilter(filter);
        QFileDialog dialog(owner);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(nameFilters);
        dialog.setDefaultSuffix(request.defaultSuffix);
        if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
        dialog.adjustSize();
        centreOnScreen(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    }

    QString browseForFolder(QWidget* owner, const QString& title, const QString& startFolder) override {
        QFileDialog dialog(owner, title, startFolder);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly |
                          QFileDialog::ReadOnly);
        dialog.setFileMode(QFileDialog::Directory);
        // No way to make a new folder and no box to type a name: the folder is picked from the tree.
        hideChild(dialog, "newFolderButton");
        hideChild(dialog, "fileNameEdit");
        hideChild(dialog, "fileNameLabel");
        dialog.adjustSize();
        centreOnScreen(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().first();
    }

    void showModal(QDialog& window) override { window.exec(); }

private:
    static void showBox(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, QString::fromUtf8(text::kApplicationTitle), text, QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);  // a message may quote a path with "<" in it
        box.setWindowIcon(programIcon());
        makeRoomForCaption(box);
        // Once it is shown: a box that a run's end opens while the user works in another window comes to the
        // front (the window manager may mark it instead), never hidden behind that window.
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
        box.exec();
    }

    // A box is as wide as its text and buttons ask, and the window manager cuts the caption short in a title
    // bar that narrow. A spacer across the box's grid keeps it as wide as the caption in a bold title font,
    // plus room for the window icon and the close, minimise and maximise buttons beside it.
    static void makeRoomForCaption(QMessageBox& box) {
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        if (grid == nullptr) return;
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarControls;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
};

QtDialogs realDialogs;
Dialogs* installed = nullptr;

}  // namespace

Dialogs& dialogs() {
    return installed != nullptr ? *installed : realDialogs;
}

void installDialogs(Dialogs* replacement) {
    installed = replacement;
}

}  // namespace tarnvell
