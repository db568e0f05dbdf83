#include "main/MainForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "batch/SourceFolders.h"
#include "convert/Conversions.h"
#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "imaging/Paths.h"
#include "main/AboutForm.h"
#include "main/Application.h"
#include "main/ClientScrollArea.h"
#include "main/Dialogs.h"
#include "main/DocumentsFolder.h"
#include "main/FormFont.h"
#include "main/HoverLabel.h"
#include "main/Image.h"
#include "main/JobListView.h"
#include "main/PanelStatusBar.h"
#include "main/ProgramIcon.h"
#include "main/SizeText.h"
#include "main/WindowTexts.h"

namespace tarnvell {

namespace {

QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

template <class Widget> Widget* place(Widget* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Labels keep the given size where their text fits in it and grow to fit it where the font needs more room.
QLabel* placeLabel(QWidget* parent, const char* text, int left, int top, int width, int height) {
    auto* label = place(new QLabel(qs(text), parent), left, top, width, height);
    label->resize(label->sizeHint().expandedTo(label->size()));
    return label;
}

// Enter presses a focused button, as Space does. The window has no default button, so Enter elsewhere
// presses none.
QPushButton* placeButton(QWidget* parent, const char* text, int left, int top, int width, int height) {
    auto* button = place(new QPushButton(qs(text), parent), left, top, width, height);
    button->setAutoDefault(true);
    return button;
}

// The name a source file proposes for its target: its name without folder and without its last extension.
QString targetNameFor(const QString& file) {
    return qs(removeFileExt(extractFileName(file.toStdString())));
}

// The local files and folders of a drop, in the order dropped; anything that is not local is left out.
QStringList droppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

bool isFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

// Whether some conversion type reads a file of this name.
bool fitsAType(const std::string& path) {
    return std::any_of(kConversionTypes.begin(), kConversionTypes.end(),
                       [&](const ConversionTypeInfo& info) { return extensionFits(info.type, path); });
}

// The message that names the files passed over: the first ten, one a line, and how many more.
QString passedOverText(const QStringList& files) {
    constexpr qsizetype kNamed = 10;
    QStringList lines{qs(text::kFilesPassedOver)};
    lines << files.mid(0, kNamed);
    if (files.size() > kNamed) lines << qs(text::kMoreFilesPassedOver).arg(files.size() - kNamed);
    return lines.join('\n');
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setWindowTitle(qs(text::kMainCaption));
    setWindowIcon(programIcon());
    setFont(formFont());
    // A group box's frame starts at half the height of its caption's line, the caption sitting on it,
    // so that controls placed a dozen pixels from the top stand inside the frame. A style sheet decides the
    // fonts of the widgets it covers, so it names the form's font as well.
    setStyleSheet(
        QStringLiteral("* { font-family: \"%1\"; font-size: %2px; }"
                       "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 2px; }")
            .arg(font().families().join(QStringLiteral("\", \"")))
            .arg(font().pixelSize()));

    createJobList();
    createButtons();
    createParameterGroup();
    createStatusBar();
    setTabOrders();
    connectHandlers();
    acceptFileDrops();

    resize(727, 406);
    setMinimumWindowSize();
    clientArea_->layOutNow();  // the controls take their places now, not only when the window is first shown
    runHandler([this] { FormCreate(); });
}

// ---- Layout ----

// The list fills what the two bars at the bottom leave; only its size and the bars' widths follow the window.
// The three lie in the window's client area, which scrolls where the screen cannot hold the smallest window.
void TMainForm::createJobList() {
    clientArea_ = new ClientScrollArea(*this);
    QWidget* client = clientArea_->client();
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);  // setMinimumWindowSize decides the smallest size
    ChangeList = new JobListView(client);
    run_ = std::make_unique<ConversionRun>(
        *ChangeList, ConversionRun::Handlers{
                         [this](std::size_t settled, std::size_t total) { runProgress(settled, total); },
                         [this](const std::optional<RunFailure>& failure) { runFinished(failure); }});
    BtnGroupBox = new QGroupBox(client);
    BtnGroupBox->setFixedHeight(148);
    StatusBar = new PanelStatusBar(client);
    StatusBar->setFixedHeight(19);
    layout->addWidget(ChangeList, 1);
    layout->addWidget(BtnGroupBox);
    layout->addWidget(StatusBar);
}

void TMainForm::createButtons() {
    AddBtn = placeButton(BtnGroupBox, text::kAddBtn, 462, 16, 75, 25);
    DelBtn = placeButton(BtnGroupBox, text::kDelBtn, 462, 52, 75, 25);
    ChangeBtn = placeButton(BtnGroupBox, text::kChangeBtn, 462, 117, 75, 25);
    ClearBtn = placeButton(BtnGroupBox, text::kClearBtn, 462, 85, 75, 25);
    QuitBtn = placeButton(BtnGroupBox, text::kQuitBtn, 638, 117, 75, 25);
    Pic = place(new TImage(BtnGroupBox), 592, 16, 121, 41);
    AboutUS = place(new HoverLabel(qs(text::kAboutUs), BtnGroupBox), 640, 88, 48, 13);
    AboutUS->resize(AboutUS->sizeHint().expandedTo(AboutUS->size()));
}

void TMainForm::createParameterGroup() {
    AddGroupBox = place(new QGroupBox(qs(text::kAddGroupBox), BtnGroupBox), 12, 3, 430, 142);

    OriginalFileSource = placeLabel(AddGroupBox, text::kOriginalFileSource, 11, 15, 48, 13);
    TargetFileSource = placeLabel(AddGroupBox, text::kTargetFileSource, 11, 40, 60, 13);
    TargetFileName = placeLabel(AddGroupBox, text::kTargetFileName, 11, 65, 72, 13);
    ChangeType = placeLabel(AddGroupBox, text::kChangeType, 11, 91, 60, 13);
    jpgPro = placeLabel(AddGroupBox, text::kQuality, 11, 118, 48, 13);
    jpgPro->hide();

    ChangeTypeInfo = place(new QComboBox(AddGroupBox), 80, 87, 169, 22);
    for (const ConversionTypeInfo& type : kConversionTypes)
        ChangeTypeInfo->addItem(qs(type.text));
    ChangeTypeInfo->setCurrentIndex(-1);

    OriginalFileSourceCap = place(new QLineEdit(AddGroupBox), 80, 13, 295, 21);
    TargetFileSourceCap = place(new QLineEdit(AddGroupBox), 80, 37, 295, 21);
    TargetFileNameCap = place(new QLineEdit(AddGroupBox), 80, 61, 129, 21);

    jpgTrackBar = place(new QSlider(Qt::Horizontal, AddGroupBox), 83, 110, 337, 26);
    jpgTrackBar->setRange(1, 100);
    jpgTrackBar->setValue(80);
    jpgTrackBar->setTickInterval(10);
    jpgTrackBar->setTickPosition(QSlider::TicksBelow);
    jpgTrackBar->hide();

    OriginalFileSourceBtn = placeButton(AddGroupBox, text::kBrowse, 381, 10, 40, 25);
    TargetFileSourceBtn = placeButton(AddGroupBox, text::kBrowse, 381, 36, 40, 25);
}

void TMainForm::createStatusBar() {
    StatusBar->setPanelText(0, qs(text::kWelcome));
    StatusBar->setPanelText(2, qs(text::kStatusCopyright));
    StatusBar->panel(2)->setLayoutDirection(Qt::LeftToRight);
}

// The focus cycle: the list, the buttons (转换文件 before 清空列表), then the parameter group, whose type
// list comes before the source box.
void TMainForm::setTabOrders() {
    QWidget* const chain[] = {ChangeList,
                              AddBtn,
                              DelBtn,
                              ChangeBtn,
                              ClearBtn,
                              QuitBtn,
                              ChangeTypeInfo,
                              OriginalFileSourceCap,
                              TargetFileSourceCap,
                              TargetFileNameCap,
                              jpgTrackBar,
                              OriginalFileSourceBtn,
                              TargetFileSourceBtn};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void TMainForm::connectHandlers() {
    connect(AddBtn, &QPushButton::clicked, this, guarded(this, &TMainForm::AddBtnClick));
    connect(DelBtn, &QPushButton::clicked, this, guarded(this, &TMainForm::DelBtnClick));
    connect(ChangeBtn, &QPushButton::clicked, this, guarded(this, &TMainForm::ChangeBtnClick));
    connect(ClearBtn, &QPushButton::clicked, this, guarded(this, &TMainForm::ClearBtnClick));
    connect(QuitBtn, &QPushButton::clicked, this, guarded(this, &TMainForm::QuitBtnClick));
    connect(OriginalFileSourceBtn, &QPushButton::clicked, this,
            guarded(this, &TMainForm::OriginalFileSourceBtnClick));
    connect(TargetFileSourceBtn, &QPushButton::clicked, this,
            guarded(this, &TMainForm::TargetFileSourceBtnClick));
    connect(TargetFileSourceCap, &QLineEdit::textChanged, this,
            guarded(this, &TMainForm::TargetFileSourceCapChange));
    connect(ChangeTypeInfo, &QComboBox::currentIndexChanged, this,
            guarded(this, &TMainForm::ChangeTypeInfoChange));
    // Every change notification of the track bar: each step, and the end of a drag.
    connect(jpgTrackBar, &QSlider::valueChanged, this, guarded(this, &TMainForm::jpgTrackBarChange));
    connect(jpgTrackBar, &QSlider::sliderReleased, this, guarded(this, &TMainForm::jpgTrackBarChange));
    // The list reports a row's text changing and the selection or the current row changing.
    connect(ChangeList, &QTableWidget::itemChanged, this, guarded(this, &TMainForm::ChangeListChange));
    connect(ChangeList, &QTableWidget::itemSelectionChanged, this,
            guarded(this, &TMainForm::ChangeListChange));
    connect(ChangeList, &QTableWidget::currentCellChanged, this, guarded(this, &TMainForm::ChangeListChange));
    connect(AboutUS, &HoverLabel::clicked, this, guarded(this, &TMainForm::AboutUSClick));
    connect(AboutUS, &HoverLabel::mouseEntered, this, guarded(this, &TMainForm::AboutUSMouseEnter));
    connect(AboutUS, &HoverLabel::mouseLeft, this, guarded(this, &TMainForm::AboutUSMouseLeave));
    // The Delete key on the list does what 删除文件 does.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, ChangeList, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, guarded(this, &TMainForm::DelBtnClick));
    stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopShortcut_->setEnabled(false);
    connect(stopShortcut_, &QShortcut::activated, this, guarded(this, &TMainForm::ChangeBtnClick));
}

// A file dropped on one of the boxes is meant for the window, not as text for the box; other drops on a box
// (text dragged from elsewhere) stay the box's own.
void TMainForm::acceptFileDrops() {
    setAcceptDrops(true);
    for (QLineEdit* box : {OriginalFileSourceCap, TargetFileSourceCap, TargetFileNameCap})
        box->installEventFilter(this);
}

// The whole bottom bar stays in view, its controls as far from its right edge as the parameter group is from
// its left, and the list keeps room for its header and three rows (on a screen too small for that, the
// placement brings the window's minimum within the screen, and the client area, which keeps this minimum,
// scrolls).
void TMainForm::setMinimumWindowSize() {
    int barWidth = 0;
    for (const QWidget* control : BtnGroupBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->isVisibleTo(BtnGroupBox)) barWidth = std::max(barWidth, control->geometry().right() + 1);
    barWidth += AddGroupBox->x();

    constexpr int kListRows = 3;
    const int listHeight = 2 * ChangeList->frameWidth() +
                           ChangeList->horizontalHeader()->sizeHint().height() +
                           kListRows * ChangeList->verticalHeader()->defaultSectionSize();
    const QSize smallest(std::max(barWidth, StatusBar->minimumSizeHint().width()),
                         listHeight + BtnGroupBox->height() + StatusBar->height());
    setMinimumSize(smallest);
    clientArea_->setClientMinimumSize(smallest);
}

// ---- Dropped files ----

// While a run lasts the rows do not change, so nothing can be dropped.
void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!converting() && !droppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    if (!converting() && !droppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty() || converting()) return;  // the rows do not change under a run
    event->acceptProposedAction();
    runHandler([&] { dropFiles(files); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!droppedFiles(drop->mimeData()).isEmpty()) {
            if (converting()) return true;  // refused, and not taken by the box as text
            if (type == QEvent::Drop)
                dropEvent(drop);
            else
                drop->acceptProposedAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::dropFiles(const QStringList& files) {
    if (files.size() == 1 && !isFolder(files.front())) {
        takeSourceFile(files.front());
        return;
    }
    addFiles(files);
}

void TMainForm::openFiles(const QStringList& arguments) {
    QStringList files;
    for (const QString& argument : arguments)
        files << QFileInfo(argument).absoluteFilePath();
    if (!files.isEmpty()) dropFiles(files);
}

// Each file and each file below a folder becomes a row of its own, in the order given, a folder's files in
// byte order of their paths. A file that no type reads is passed over, and the files passed over are named
// in one message at the end; a folder's other files are not candidates and go unnamed, as with
// tarnvell-cli's -r. A file whose size cannot be measured shows its error box, and the files after it are
// still added.
void TMainForm::addFiles(const QStringList& paths) {
    QStringList passedOver;
    for (const QString& path : paths) {
        if (isFolder(path))
            addFolder(path);
        else if (!addFile(path, QString()))
            passedOver << path;
    }
    if (!passedOver.isEmpty()) dialogs().showMessage(this, passedOverText(passedOver));
}

// The files below the folder, each with its target folder keeping its subfolder; a folder on the way that
// cannot be read shows its error box and the rest is still added.
void TMainForm::addFolder(const QString& folder) {
    const std::string root = folder.toStdString();
    const batch::FilesBelow found = batch::filesBelow(root, fitsAType);
    const std::string prefix = root.back() == '/' ? root : root + "/";
    for (const std::string& relative : found.files) {
        std::string subfolder = extractFilePath(relative);
        if (!subfolder.empty()) subfolder.pop_back();  // its "/"
        addFile(qs(prefix + relative), qs(subfolder));
    }
    for (const batch::FolderError& error : found.unreadable)
        showApplicationError(formatMessage(msg::FOpenError, error.folder, error.message));
}

// A row for the file when a type reads it: the selected type when it reads the file's extension, otherwise
// the first type in the list that does (bmp转jpg for a BMP file, at the track bar's position). The target
// folder is the folder box's, or the file's own when the box is empty, followed by `subfolder`. False,
// and no row, when no type reads the file.
bool TMainForm::addFile(const QString& source, const QString& subfolder) {
    const std::string path = source.toStdString();
    std::optional<ConversionType> type = conversionTypeFromText(ChangeTypeInfo->currentText().toStdString());
    if (!type || !extensionFits(*type, path)) {
        type.reset();
        for (const ConversionTypeInfo& info : kConversionTypes)
            if (extensionFits(info.type, path)) {
                type = info.type;
                break;
            }
    }
    if (!type) return false;
    QString folder = TargetFileSourceCap->text();
    if (folder.isEmpty()) {
        folder = qs(extractFilePath(path));
        if (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    } else if (!subfolder.isEmpty()) {
        folder += '/' + subfolder;
    }
    const QString quality =
        conversionTypeInfo(*type).takesQuality ? QString::number(jpgTrackBar->value()) : QString();
    runHandler([&] {
        appendJob(source, folder, targetNameFor(source), qs(conversionTypeInfo(*type).text), quality);
    });
    return true;
}

// ---- Handlers ----

void TMainForm::FormCreate() {
    TargetFileSourceCap->setText(qs(documentsFolder()));
}

void TMainForm::OriginalFileSourceBtnClick() {
    if (OpenDialog1.Execute(this)) takeSourceFile(OpenDialog1.FileName);
}

// The file becomes the one the file-open dialog offers next time, fills the source box and proposes the
// target name, replacing whatever the user had typed there.
void TMainForm::takeSourceFile(const QString& file) {
    OpenDialog1.FileName = file;
    OriginalFileSourceCap->setText(file);
    TargetFileNameCap->setText(targetNameFor(file));
}

// The browser opens at the folder in the box when there is one, otherwise at the home folder.
void TMainForm::TargetFileSourceBtnClick() {
    const QString typed = TargetFileSourceCap->text();
    const QString start = !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : QDir::homePath();
    TargetFileSourceCap->setText(dialogs().browseForFolder(this, qs(text::kChooseFolderTitle), start));
}

// Runs on every change of the box's text. Setting the text a box already holds is no change, so
// cancelling the browser a second time ends the cycle with the box empty.
void TMainForm::TargetFileSourceCapChange() {
    if (!TargetFileSourceCap->text().isEmpty()) return;
    dialogs().showMessage(this, qs(text::kEmptyTargetFolder));
    TargetFileSourceBtnClick();
}

void TMainForm::ChangeTypeInfoChange() {
    const std::optional<ConversionType> type =
        conversionTypeFromText(ChangeTypeInfo->currentText().toStdString());
    const bool quality = type && conversionTypeInfo(*type).takesQuality;
    jpgPro->setVisible(quality);
    jpgTrackBar->setVisible(quality);
}

void TMainForm::jpgTrackBarChange() {
    jpgPro->setText(qs(text::kQuality) + QString::number(jpgTrackBar->value()) + "%");
    jpgPro->adjustSize();
}

// The source comes from the source box: the path the user sees is the file that is added.
void TMainForm::AddBtnClick() {
    if (const char* missing = missingParameter(OriginalFileSourceCap->text(), TargetFileNameCap->text())) {
        dialogs().showMessage(this, qs(missing));
        return;
    }
    appendJob(OriginalFileSourceCap->text(), TargetFileSourceCap->text(), TargetFileNameCap->text(),
              ChangeTypeInfo->currentText(),
              jpgTrackBar->isHidden() ? QString() : QString::number(jpgTrackBar->value()));
}

// The message that refuses a job with this source and target name, or nullptr when nothing is missing.
const char* TMainForm::missingParameter(const QString& source, const QString& targetName) const {
    if (source.isEmpty() || TargetFileSourceCap->text().isEmpty() || targetName.isEmpty())
        return text::kFillParameters;
    if (ChangeTypeInfo->currentText().isEmpty()) return text::kChooseType;
    return nullptr;
}

// A pending row. From its first line on the row exists, also when measuring the source fails at the end.
void TMainForm::appendJob(const QString& sourceText, const QString& targetFolder, const QString& targetName,
                          const QString& type, const QString& quality) {
    const std::string source = sourceText.toStdString();
    const int row = ChangeList->addItem();
    ChangeList->setCaption(row, qs(extractFilePath(source)));
    ChangeList->appendSubItem(row, qs(extractFileName(source)));
    ChangeList->appendSubItem(row, targetFolder);
    ChangeList->appendSubItem(row, targetName);
    ChangeList->appendSubItem(row, qs(text::kPending));
    ChangeList->appendSubItem(row, type);
    ChangeList->appendSubItem(row, quality);
    const std::int64_t length = fileSize(source);
    ChangeList->appendSubItem(row, qs(sizeText(length, QLocale::system().decimalPoint().toStdString())));
}

// A removal refreshes the row count too, so that the status bar never counts rows that are gone.
void TMainForm::DelBtnClick() {
    if (converting()) return;  // the Delete key reaches here too; the rows do not change under a run
    const int selected = ChangeList->selectedIndex();
    if (selected < 0) return;
    ChangeList->deleteItem(selected);
    ChangeListChange();
}

void TMainForm::ClearBtnClick() {
    if (ChangeList->rowCount() == 0) return;
    ChangeList->setRowCount(0);
    ChangeListChange();
}

// Starts a run over the pending rows, or, while one lasts (the button then reads "停止转换"), stops it: no
// further row starts, and the rows under way finish.
void TMainForm::ChangeBtnClick() {
    if (converting()) {
        run_->stop();
        ChangeBtn->setEnabled(false);  // until the rows under way are done
        return;
    }
    if (const std::size_t rows = run_->start()) {
        showRunning(true);
        runProgress(0, rows);
    }
}

// While a run lasts the rows cannot change: nothing that adds or removes a row, or that could start a
// second run, can be used; the panel in the middle shows how far the run has come.
void TMainForm::showRunning(bool running) {
    for (QWidget* control :
         {static_cast<QWidget*>(AddBtn), static_cast<QWidget*>(DelBtn), static_cast<QWidget*>(ClearBtn),
          static_cast<QWidget*>(OriginalFileSourceBtn), static_cast<QWidget*>(TargetFileSourceBtn)})
        control->setEnabled(!running);
    setAcceptDrops(!running);
    ChangeBtn->setText(qs(running ? text::kStopBtn : text::kChangeBtn));
    ChangeBtn->setEnabled(true);
    stopShortcut_->setEnabled(running);
    if (!running) StatusBar->hideProgress();
}

void TMainForm::runProgress(std::size_t settled, std::size_t total) {
    if (!converting()) return;  // a late report of a run that has ended
    StatusBar->showProgress(static_cast<int>(settled), static_cast<int>(total));
}

// A failure ends the run with the error box, its row selected and in view.
void TMainForm::runFinished(const std::optional<RunFailure>& failure) {
    showRunning(false);
    if (closeAfterRun_) {
        close();
        return;
    }
    if (!failure) return;
    ChangeList->selectRow(failure->row);
    ChangeList->scrollToItem(ChangeList->item(failure->row, 0));
    showApplicationError(failure->message, failure->cause);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!converting()) {
        QWidget::closeEvent(event);
        return;
    }
    closeAfterRun_ = true;
    if (!run_->stopping()) ChangeBtnClick();
    event->ignore();
}

void TMainForm::ChangeListChange() {
    StatusBar->setPanelText(0, qs(text::kFileCount) + QString::number(ChangeList->rowCount()));
}

void TMainForm::QuitBtnClick() {
    close();
}

void TMainForm::AboutUSClick() {
    if (aboutForm_ != nullptr) dialogs().showModal(*aboutForm_);
}

void TMainForm::AboutUSMouseEnter() {
    AboutUS->showHoverLook();
}

void TMainForm::AboutUSMouseLeave() {
    AboutUS->showPlainLook();
}

}  // namespace tarnvell
