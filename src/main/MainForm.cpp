#include "main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QShowEvent>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "batch/ErrorBoxText.h"
#include "batch/Intake.h"
#include "batch/JobListFile.h"
#include "batch/ReadableNames.h"
#include "convert/Conversions.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"
#include "main/AboutForm.h"
#include "main/Application.h"
#include "main/ClientScrollArea.h"
#include "main/Dialogs.h"
#include "main/DocumentsFolder.h"
#include "main/FormFont.h"
#include "main/HoverLabel.h"
#include "main/JobListView.h"
#include "main/ListUndo.h"
#include "main/Notifier.h"
#include "main/PanelStatusBar.h"
#include "main/ProgramIcon.h"
#include "main/RowPreview.h"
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

// A file's name (bytes) as the window shows it.
QString readable(const std::string& bytes) {
    return qs(batch::readableName(bytes));
}

// A typed or chosen text as the file system's name: encoded as the locale does.
std::string nameBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// The name a source file proposes for its target: its name without folder and without its last extension.
std::string targetNameFor(const std::string& file) {
    return removeFileExt(extractFileName(file));
}

// The local files and folders of a drop, in the order dropped, as the bytes of their names (a name that
// is not UTF-8 comes percent-encoded in its address); anything that is not local is left out.
std::vector<std::string> droppedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    return files;
}

bool isFolder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A row as the list file keeps it.
batch::ListedJob listedJob(const JobRow& row) {
    return {row.sourcePath(), row.targetFolder, row.subfolder, row.targetName,
            row.type,         row.quality,      row.converted, row.failure};
}

// A message that names files: its heading, then the first ten, one a line, and how many more.
TimeLeft::Now runClock;  // nullptr: the steady clock

TimeLeft::Clock::time_point now() {
    return runClock ? runClock() : TimeLeft::Clock::now();
}

QString namingText(const char* heading, const std::vector<std::string>& files) {
    constexpr std::size_t kNamed = 10;
    QStringList lines{qs(heading)};
    for (std::size_t i = 0; i < files.size() && i < kNamed; ++i)
        lines << readable(files[i]);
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
    createListMenu();
    acceptFileDrops();

    resize(727, 406);
    setMinimumWindowSize();
    clientArea_->layOutNow();  // the controls take their places now, not only when the window is first shown
    runHandler([this] { FormCreate(); });
}

// The row preview watches the job list's events; it goes first, so that no event the list sends while it is
// destroyed reaches a filter that would ask the half-destroyed list for its rows.
TMainForm::~TMainForm() {
    delete rowPreview_;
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
    rowPreview_ = new RowPreview(ChangeList, this);
    run_ = std::make_unique<ConversionRun>(
        ChangeList->jobs(),
        ConversionRun::Handlers{[this](const RunProgress& progress) { runProgress(progress); },
                                [this](const RunFailure& failure) { rowFailed(failure); },
                                [this](const std::optional<RunFailure>& failure) { runFinished(failure); }});
    intake_ = std::make_unique<RowIntake>(RowIntake::Handlers{
        [this](std::vector<JobRow> rows, std::vector<std::string> keys) {
            intakeRows(std::move(rows), std::move(keys));
        },
        [this](std::size_t made, std::size_t total) { intakeProgress(made, total); },
        [this](const IntakeNotes& notes, bool stopped) { intakeFinished(notes, stopped); }});
    undo_ = std::make_unique<ListUndo>(ChangeList->jobs());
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
    KeepGoingCheck = place(new QCheckBox(qs(text::kKeepGoing), BtnGroupBox), 545, 121, 88, 17);
    KeepGoingCheck->resize(KeepGoingCheck->sizeHint().expandedTo(KeepGoingCheck->size()));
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
    jpgTrackBar->setValue(ConversionOptions{}.quality);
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
                              KeepGoingCheck,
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
    // The list reports rows added, removed or changing their texts, and the selection or the current row
    // changing.
    JobModel* jobs = &ChangeList->jobs();
    connect(jobs, &QAbstractItemModel::dataChanged, this, guarded(this, &TMainForm::ChangeListChange));
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(jobs, signal, this, [this] {
            listChanged();
            runHandler([this] { ChangeListChange(); });
        });
    connect(jobs, &QAbstractItemModel::modelReset, this, [this] {
        listChanged();
        runHandler([this] { ChangeListChange(); });
    });
    connect(ChangeList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded(this, &TMainForm::ChangeListChange));
    connect(ChangeList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            guarded(this, &TMainForm::ChangeListChange));
    connect(AboutUS, &HoverLabel::clicked, this, guarded(this, &TMainForm::AboutUSClick));
    connect(AboutUS, &HoverLabel::mouseEntered, this, guarded(this, &TMainForm::AboutUSMouseEnter));
    connect(AboutUS, &HoverLabel::mouseLeft, this, guarded(this, &TMainForm::AboutUSMouseLeave));
    // The Delete key on the list does what 删除文件 does.
    connect(ChangeList, &QAbstractItemView::doubleClicked, this, guarded(this, &TMainForm::ShowFailureClick));
    auto* deleteKey = new QShortcut(QKeySequence::Delete, ChangeList, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, guarded(this, &TMainForm::DelBtnClick));
    escapeShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escapeShortcut_, &QShortcut::activated, this, guarded(this, &TMainForm::EscapeKey));
    // The choices the user makes are remembered for the next start.
    connect(ChangeTypeInfo, &QComboBox::currentIndexChanged, this,
            guarded(this, &TMainForm::rememberChoices));
    connect(jpgTrackBar, &QSlider::valueChanged, this, guarded(this, &TMainForm::rememberChoices));
    connect(jpgTrackBar, &QSlider::sliderReleased, this, guarded(this, &TMainForm::rememberChoices));
}

// The list's context menu, whose entries with keys work anywhere in the window by them (Ctrl+Z in a box
// undoes the box's typing, as the box takes that key first).
void TMainForm::createListMenu() {
    const auto action = [this](const char* text, QKeySequence keys, void (TMainForm::*handler)()) {
        auto* item = new QAction(qs(text), this);
        if (!keys.isEmpty()) {
            item->setShortcut(keys);
            item->setShortcutContext(Qt::WindowShortcut);
            addAction(item);  // the keys work wherever the focus is in the window
        }
        ChangeList->addAction(item);
        connect(item, &QAction::triggered, this, guarded(this, handler));
        return item;
    };
    openListAction_ = action(text::kOpenList, QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::OpenListClick);
    saveListAction_ = action(text::kSaveList, QKeySequence(Qt::CTRL | Qt::Key_S), &TMainForm::SaveListClick);
    deleteAction_ = action(text::kDelBtn, {}, &TMainForm::DelBtnClick);
    clearAction_ = action(text::kClearBtn, {}, &TMainForm::ClearBtnClick);
    showFailureAction_ = action(text::kShowFailure, {}, &TMainForm::ShowFailureClick);
    showFailureAction();
    connect(ChangeList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { showFailureAction(); });
    connect(&ChangeList->jobs(), &QAbstractItemModel::dataChanged, this, [this] { showFailureAction(); });
    applyTypeAction_ = action(text::kApplyType, {}, &TMainForm::ApplyTypeClick);
    applyQualityAction_ = action(text::kApplyQuality, {}, &TMainForm::ApplyQualityClick);
    applyFolderAction_ = action(text::kApplyFolder, {}, &TMainForm::ApplyFolderClick);
    undoAction_ = action(text::kUndo, QKeySequence(Qt::CTRL | Qt::Key_Z), &TMainForm::UndoClick);
    updateUndo();
    ChangeList->setContextMenuPolicy(Qt::ActionsContextMenu);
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

// While a run lasts the rows do not change, so nothing can be dropped; the status bar says so.
void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedFiles(event->mimeData()).empty()) return;
    if (converting())
        refuseDuringRun(text::kAddFiles);
    else
        event->acceptProposedAction();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    if (!converting() && !droppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = droppedFiles(event->mimeData());
    if (files.empty() || converting()) return;  // the rows do not change under a run
    event->acceptProposedAction();
    runHandler([&] { dropFiles(files); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!droppedFiles(drop->mimeData()).empty()) {
            if (converting()) {  // refused, and not taken by the box as text
                if (type == QEvent::DragEnter) refuseDuringRun(text::kAddFiles);
                return true;
            }
            if (type == QEvent::Drop)
                dropEvent(drop);
            else
                drop->acceptProposedAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The list files are opened; one other file only fills the source and name boxes, several files or a
// folder arrive as rows.
void TMainForm::dropFiles(const std::vector<std::string>& dropped) {
    if (converting()) return;  // the rows do not change under a run
    IntakeRequest request;
    for (const std::string& file : dropped)
        (isListFile(file) ? request.lists : request.files).push_back(file);
    if (request.files.size() == 1 && !isFolder(request.files.front())) {
        takeSourceFile(request.files.front());
        request.files.clear();
    }
    if (!request.lists.empty() || !request.files.empty()) takeIn(std::move(request));
}

void TMainForm::openFiles(const std::vector<std::string>& arguments) {
    if (converting()) {
        waitingFiles_.insert(waitingFiles_.end(), arguments.begin(), arguments.end());
        return;
    }
    IntakeRequest request;
    for (const std::string& argument : arguments)
        request.files.push_back(std::filesystem::absolute(argument).lexically_normal().string());
    request.nameMissing = true;
    takeIn(std::move(request));
}

// ---- Rows arriving ----

// Each file and each file below a folder becomes a row of its own, in the order given, a folder's files in
// byte order of their paths, as the parameter group says when they arrive (see makeRows). What arrives
// while rows arrive waits for them.
void TMainForm::takeIn(IntakeRequest request) {
    request.settings.preferred = conversionTypeFromText(ChangeTypeInfo->currentText().toStdString());
    request.settings.folderBox = folderFromBox();
    request.settings.quality = jpgTrackBar->value();
    request.settings.decimalPoint = QLocale::system().decimalPoint().toStdString();
    if (adding())
        intakesWaiting_.push_back(std::move(request));
    else
        startIntake(std::move(request));
}

void TMainForm::startIntake(IntakeRequest request) {
    const JobModel& jobs = ChangeList->jobs();
    TakenPaths taken;
    taken.sources.reserve(jobs.jobs().size());
    for (const JobRow& row : jobs.jobs())
        taken.sources.push_back(row.sourcePath());
    taken.targetKeys = jobs.targetKeys();
    intakeAdded_ = 0;
    intake_->start(std::move(request), std::move(taken));
    showAdding(true);
}

void TMainForm::intakeRows(std::vector<JobRow> rows, std::vector<std::string> keys) {
    intakeAdded_ += rows.size();
    ChangeList->jobs().append(std::move(rows), std::move(keys));
}

void TMainForm::intakeProgress(std::size_t made, std::size_t total) {
    const QLocale locale = QLocale::system();
    StatusBar->setPanelText(1, total == 0 ? qs(text::kFindingFiles)
                                          : qs(text::kAddingRows)
                                                .arg(locale.toString(static_cast<qulonglong>(made)),
                                                     locale.toString(static_cast<qulonglong>(total))));
}

// The boxes come at the end, in the order of what they name. Esc drops what waited as well.
void TMainForm::intakeFinished(const IntakeNotes& notes, bool stopped) {
    showAdding(false);
    StatusBar->setPanelText(
        1,
        stopped
            ? qs(text::kAddingStopped).arg(QLocale::system().toString(static_cast<qulonglong>(intakeAdded_)))
            : QString());
    if (stopped) intakesWaiting_.clear();
    // The status bar says why a second copy will stand beside a file.
    if (!stopped && notes.numbered > 0)
        StatusBar->setPanelText(1,
                                qs(text::kNumberedNames)
                                    .arg(QLocale::system().toString(static_cast<qulonglong>(notes.numbered)),
                                         readable(notes.firstNumbered)));
    for (const IntakeNotes::Box& box : notes.boxes) {
        if (box.listNotOpened)
            dialogs().showError(this,
                                qs(text::kListNotOpened).arg(readable(box.file), qs(box.failure.message)));
        else
            showApplicationError(box.failure.message, box.failure.cause);
    }
    if (!notes.passedOver.empty())
        dialogs().showMessage(this, namingText(text::kFilesPassedOver, notes.passedOver));
    if (!notes.missing.empty()) dialogs().showMessage(this, namingText(text::kFilesMissing, notes.missing));
    if (!adding() && !intakesWaiting_.empty()) {
        IntakeRequest next = std::move(intakesWaiting_.front());
        intakesWaiting_.pop_front();
        startIntake(std::move(next));
    }
}

// While rows arrive no run can start, and Esc stops them.
void TMainForm::showAdding(bool adding) {
    ChangeBtn->setEnabled(!adding);
}

void TMainForm::StopAddingClick() {
    intakesWaiting_.clear();
    intake_->stop();
}

// ---- Handlers ----

void TMainForm::FormCreate() {
    TargetFileSourceCap->setText(qs(documentsFolder()));
    OpenDialog1.AllowMultiSelect = true;
    proposedFolder_ = TargetFileSourceCap->text();
    applyChoices();
}

// The choices of the last start. Their controls' changes write nothing, as they change no choice.
void TMainForm::applyChoices() {
    const QString file = choicesFile();
    choices_ = readChoices(file);
    if (choices_.type) ChangeTypeInfo->setCurrentIndex(static_cast<int>(*choices_.type));
    jpgTrackBar->setValue(choices_.quality);
    OpenDialog1.InitialDir = choices_.sourceFolder;
    choicesFile_ = file;
}

// Written as the user changes a choice, so that no end of the program, however sudden, loses one. A file
// that cannot be written loses the choices quietly: they are a convenience, not the user's work.
void TMainForm::rememberChoices() {
    if (jpgTrackBar->isSliderDown()) return;  // a drag is remembered at its end
    RememberedChoices now = choices_;
    now.type = conversionTypeFromText(ChangeTypeInfo->currentText().toStdString());
    now.quality = jpgTrackBar->value();
    now.sourceFolder = OpenDialog1.InitialDir;
    storeChoices(now);
}

void TMainForm::storeChoices(const RememberedChoices& now) {
    if (choicesFile_.isEmpty() || now == choices_) return;  // before the start's own are in; no change
    choices_ = now;
    writeChoices(choicesFile_, choices_);
}

// One chosen file fills the boxes; several become rows, as several dropped files do.
void TMainForm::OriginalFileSourceBtnClick() {
    if (!OpenDialog1.Execute(this)) return;
    OpenDialog1.InitialDir = QFileInfo(OpenDialog1.FileName).absolutePath();
    rememberChoices();
    if (OpenDialog1.Files.size() <= 1) {
        takeSourceFile(nameBytes(OpenDialog1.FileName));
        return;
    }
    IntakeRequest request;
    for (const QString& file : OpenDialog1.Files)
        request.files.push_back(nameBytes(file));
    takeIn(std::move(request));
}

// The file becomes the one the file-open dialog offers next time, fills the source box and proposes the
// target name, replacing whatever the user had typed there. The boxes show the names readably; as long as
// the source box shows this file, Add takes its real name.
void TMainForm::takeSourceFile(const std::string& file) {
    chosenSource_ = file;
    OpenDialog1.FileName = readable(file);
    OriginalFileSourceCap->setText(readable(file));
    TargetFileNameCap->setText(readable(targetNameFor(file)));
}

// The source box's file: the one chosen or dropped while the box shows it, otherwise the typed text.
std::string TMainForm::sourceFromBox() const {
    const QString shown = OriginalFileSourceCap->text();
    return !chosenSource_.empty() && shown == readable(chosenSource_) ? chosenSource_ : nameBytes(shown);
}

// The folder box's folder, typed or chosen, as the file system's name.
std::string TMainForm::folderFromBox() const {
    return nameBytes(TargetFileSourceCap->text());
}

// The browser opens at the folder in the box when there is one, otherwise at the home folder; while the box
// holds the folder proposed at start (or nothing), at the folder chosen in it last, in this start or an
// earlier one, where that is still a folder.
void TMainForm::TargetFileSourceBtnClick() {
    const QString typed = TargetFileSourceCap->text();
    const QString last = choices_.targetFolder;
    QString start = !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : QDir::homePath();
    if ((typed.isEmpty() || typed == proposedFolder_) && !last.isEmpty() && QFileInfo(last).isDir())
        start = last;
    const QString chosen = dialogs().browseForFolder(this, qs(text::kChooseFolderTitle), start);
    if (!chosen.isEmpty()) {
        RememberedChoices now = choices_;
        now.targetFolder = chosen;
        storeChoices(now);
    }
    TargetFileSourceCap->setText(chosen);
}

// Runs on every change of the box's text. Setting the text a box already holds is no change, so
// cancelling the browser a second time ends the cycle with the box empty.
void TMainForm::TargetFileSourceCapChange() {
    if (!TargetFileSourceCap->text().isEmpty() || converting()) return;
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

// The source comes from the source box: the path the user sees is the file that is added. A row whose
// target is an earlier row's is added as typed (it replaces that target), and marked.
void TMainForm::AddBtnClick() {
    if (const char* missing = missingParameter(OriginalFileSourceCap->text(), TargetFileNameCap->text())) {
        dialogs().showMessage(this, qs(missing));
        return;
    }
    const std::string source = sourceFromBox();
    JobRow row;
    row.sourceFolder = extractFilePath(source);
    row.sourceName = extractFileName(source);
    row.targetFolder = folderFromBox();
    const QString name = TargetFileNameCap->text();
    row.targetName = !chosenSource_.empty() && name == readable(targetNameFor(chosenSource_))
                         ? targetNameFor(chosenSource_)
                         : nameBytes(name);
    row.type = *conversionTypeFromText(ChangeTypeInfo->currentText().toStdString());
    row.quality = jpgTrackBar->isHidden() ? 0 : jpgTrackBar->value();
    appendJob(std::move(row));
}

// The message that refuses a job with this source and target name, or nullptr when nothing is missing.
const char* TMainForm::missingParameter(const QString& source, const QString& targetName) const {
    if (source.isEmpty() || TargetFileSourceCap->text().isEmpty() || targetName.isEmpty())
        return text::kFillParameters;
    if (ChangeTypeInfo->currentText().isEmpty()) return text::kChooseType;
    return nullptr;
}

// A pending row. It exists from here on, also when measuring the source fails at the end. A row whose
// target replaces an earlier row's file says so in the status bar.
void TMainForm::appendJob(JobRow job) {
    const std::string source = job.sourcePath();
    JobModel& jobs = ChangeList->jobs();
    const int row = jobs.append(std::move(job));
    if (const std::optional<int> replaced = jobs.replacedRow(row))
        StatusBar->setPanelText(1, qs(text::kReplacesRow).arg(row + 1).arg(*replaced + 1));
    const std::int64_t length = fileSize(source);
    jobs.setSize(row, sizeText(length, QLocale::system().decimalPoint().toStdString()));
}

// Every selected row goes, in one removal. A removal refreshes the row count too, so that the status bar
// never counts rows that are gone. The rows taken out are kept for 撤销, and the status bar says so.
void TMainForm::DelBtnClick() {
    if (converting()) {  // the Delete key reaches here too; the rows do not change under a run
        refuseDuringRun(text::kDelBtn);
        return;
    }
    const int removed = undo_->remove(ChangeList->selectedRowIndexes());
    if (removed > 0) StatusBar->setPanelText(1, qs(text::kRowsDeleted).arg(removed));
    updateUndo();
}

void TMainForm::ApplyTypeClick() {
    const std::optional<ConversionType> type =
        conversionTypeFromText(ChangeTypeInfo->currentText().toStdString());
    if (!type) {
        dialogs().showMessage(this, qs(text::kChooseType));
        return;
    }
    editSelectedRows({RowEdit::What::Type, *type, jpgTrackBar->value(), {}});
}

void TMainForm::ApplyQualityClick() {
    editSelectedRows({RowEdit::What::Quality, {}, jpgTrackBar->value(), {}});
}

void TMainForm::ApplyFolderClick() {
    if (TargetFileSourceCap->text().isEmpty()) {
        dialogs().showMessage(this, qs(text::kFillParameters));
        return;
    }
    editSelectedRows({RowEdit::What::Folder, {}, 0, folderFromBox()});
}

void TMainForm::editSelectedRows(RowEdit edit) {
    if (converting()) return;  // the rows do not change under a run
    const std::vector<std::string> refused =
        editRows(ChangeList->jobs(), ChangeList->selectedRowIndexes(), edit);
    if (!refused.empty()) dialogs().showMessage(this, namingText(text::kTypeRefused, refused));
}

// No question: 撤销 brings the rows back.
void TMainForm::ClearBtnClick() {
    if (converting()) return;  // the context menu reaches here too
    if (const int removed = undo_->clear()) StatusBar->setPanelText(1, qs(text::kListCleared).arg(removed));
    updateUndo();
}

void TMainForm::UndoClick() {
    if (converting()) return;  // the rows do not change under a run
    const std::vector<int> back = undo_->undo();
    updateUndo();
    if (back.empty()) return;
    ChangeList->scrollTo(ChangeList->jobs().index(back.front(), 0));
    StatusBar->setPanelText(1, qs(text::kRowsRestored).arg(back.size()));
}

void TMainForm::updateUndo() {
    undoAction_->setEnabled(!converting() && undo_->canUndo());
}

// A look is closed first, so that Esc meant for it never stops a run.
void TMainForm::EscapeKey() {
    if (rowPreview_->shownRow() >= 0)
        rowPreview_->hide();
    else if (adding())
        StopAddingClick();
    else if (converting() && !run_->stopping())
        ChangeBtnClick();
}

// Nothing is written unless the user names a file; an empty list is not saved.
void TMainForm::SaveListClick() {
    const JobModel& jobs = ChangeList->jobs();
    if (jobs.count() == 0) {
        dialogs().showMessage(this, qs(text::kListEmpty));
        return;
    }
    const std::vector<text::FileFilter> filters(std::begin(text::kListFilters), std::end(text::kListFilters));
    const std::optional<QString> chosen =
        dialogs().saveFile(this, SaveFileRequest{filters, lastListFile_, qs(text::kListSuffix)});
    if (!chosen) return;
    std::vector<batch::ListedJob> listed;
    for (const JobRow& row : jobs.jobs())
        listed.push_back(listedJob(row));
    try {
        batch::saveJobListFile(nameBytes(*chosen), listed);
    } catch (const batch::JobListError& e) {
        dialogs().showError(this, qs(text::kListNotSaved).arg(qs(e.what())));
        return;
    }
    lastListFile_ = *chosen;
    StatusBar->setPanelText(1, qs(text::kListSaved).arg(*chosen));
}

void TMainForm::OpenListClick() {
    if (converting()) {  // the rows do not change under a run
        refuseDuringRun(text::kOpenList);
        return;
    }
    const std::vector<text::FileFilter> filters(std::begin(text::kListFilters), std::end(text::kListFilters));
    const std::optional<OpenFileAnswer> chosen =
        dialogs().openFile(this, OpenFileRequest{filters, 1, lastListFile_, false, {}});
    if (!chosen) return;
    lastListFile_ = chosen->fileName;
    openListFile(nameBytes(chosen->fileName));
}

// The whole file is read and checked before a row is added, off the GUI thread. A source whose size
// cannot be measured shows no error box here: its row shows no size, and the run says what is wrong with it.
void TMainForm::openListFile(const std::string& file) {
    if (converting()) {
        waitingFiles_.push_back(file);
        return;
    }
    IntakeRequest request;
    request.lists.push_back(file);
    takeIn(std::move(request));
}

// Starts a run over the pending rows, or, while one lasts (the button then reads "停止转换"), stops it: no
// further row starts, and the rows under way finish.
void TMainForm::ChangeBtnClick() {
    if (!converting() && adding()) return;  // a run waits for the rows arriving
    if (converting()) {
        run_->stop();
        stopped_ = true;
        // Until the rows under way are done the button is disabled. Its focus stays with the window
        // meanwhile, not with the next control (退出), and comes back to it at the end.
        if (ChangeBtn->hasFocus()) {
            focusAfterRun_ = ChangeBtn;
            setFocus(Qt::OtherFocusReason);
        }
        ChangeBtn->setEnabled(false);
        return;
    }
    const int pending = ChangeList->jobs().pendingCount();
    const bool keepGoing = KeepGoingCheck->isChecked();
    const TimeLeft::Clock::time_point start = now();
    if (const std::size_t rows = run_->start(keepGoing)) {
        pendingAtStart_ = pending;
        stopped_ = false;
        keepGoing_ = keepGoing;
        failures_ = 0;
        runStart_ = start;
        timeLeft_.reset();
        StatusBar->setPanelText(1, QString());
        showRunning(true);
        StatusBar->showProgress(0, static_cast<int>(rows));
    }
}

// The list's context menu offers the failure of the selected row where it failed.
void TMainForm::showFailureAction() {
    const int selected = ChangeList->selectedIndex();
    showFailureAction_->setEnabled(selected >= 0 && !ChangeList->jobs().job(selected).failure.empty());
}

void TMainForm::ShowFailureClick() {
    const int selected = ChangeList->selectedIndex();
    if (selected < 0) return;
    const std::string& failure = ChangeList->jobs().job(selected).failure;
    if (!failure.empty()) dialogs().showError(this, readable(failure));
}

// An action that would change the rows, asked for during a run, is refused with a word in the status bar.
void TMainForm::refuseDuringRun(const char* action) {
    constexpr int kShownFor = 5000;  // milliseconds
    StatusBar->showMessage(qs(text::kRefusedDuringRun).arg(qs(action)), kShownFor);
}

// While a run lasts the rows cannot change: nothing that adds or removes a row, or that could start a
// second run, can be used (打开列表's key, the Delete key and drops are heard, and refused with a word);
// the panel in the middle shows how far the run has come.
void TMainForm::showRunning(bool running) {
    for (QWidget* control :
         {static_cast<QWidget*>(AddBtn), static_cast<QWidget*>(DelBtn), static_cast<QWidget*>(ClearBtn),
          static_cast<QWidget*>(OriginalFileSourceBtn), static_cast<QWidget*>(TargetFileSourceBtn)})
        control->setEnabled(!running);
    // 打开列表 stays, so that its key is heard and refused with a word.
    for (QAction* action :
         {deleteAction_, clearAction_, applyTypeAction_, applyQualityAction_, applyFolderAction_})
        action->setEnabled(!running);
    KeepGoingCheck->setEnabled(!running);
    for (QLineEdit* box : {OriginalFileSourceCap, TargetFileSourceCap, TargetFileNameCap})
        box->setReadOnly(running);
    ChangeBtn->setText(qs(running ? text::kStopBtn : text::kChangeBtn));
    ChangeBtn->setEnabled(true);
    updateUndo();
    if (!running) {
        StatusBar->hideProgress();
        setWindowTitle(qs(text::kMainCaption));
    }
    rowPreview_->setRunning(running);
}

// The rows settled of the rows to convert and, after the first seconds, the time left; the window's title
// shows the part done, as the taskbar shows the title.
void TMainForm::runProgress(const RunProgress& progress) {
    if (!converting()) return;  // a late report of a run that has ended
    if (!timeLeft_) timeLeft_.emplace(progress.bytesTotal, runStart_);
    timeLeft_->update(progress.bytesDone, now());
    const std::optional<std::chrono::seconds> left = timeLeft_->remaining();
    StatusBar->showProgress(static_cast<int>(progress.settled), static_cast<int>(progress.total),
                            left ? qs(timeLeftText(*left)) : QString());
    setWindowTitle(QStringLiteral("%1% - %2").arg(timeLeft_->percent()).arg(qs(text::kMainCaption)));
}

// A failed row shows "失败" and keeps the error box's text for its tooltip and a double click.
void TMainForm::rowFailed(const RunFailure& failure) {
    ++failures_;
    ChangeList->jobs().setFailed(failure.row, errorBoxText(failure.message, failure.cause));
}

// The end of a run: the status bar says how it went, the focus is back where it was, and a failure shows
// the error box, its row selected and in view. Files that arrived from outside meanwhile are added now.
void TMainForm::runFinished(const std::optional<RunFailure>& failure) {
    showRunning(false);
    if (focusAfterRun_ != nullptr) {
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || now == this) focusAfterRun_->setFocus(Qt::OtherFocusReason);
        focusAfterRun_ = nullptr;
    }
    if (closeAfterRun_) {
        close();
        return;
    }
    const QString summary = showRunSummary(failure.has_value());
    tellTheEnd(summary, failure.has_value());
    if (failure) {
        ChangeList->selectRow(failure->row);
        ChangeList->scrollTo(ChangeList->jobs().index(failure->row, 0));
        if (keepGoing_) {
            const int converted = pendingAtStart_ - ChangeList->jobs().pendingCount();
            dialogs().showMessage(
                this, qs(text::kKeepGoingSummary).arg(converted).arg(failures_).arg(failure->row + 1));
        } else {
            showApplicationError(failure->message, failure->cause, this);
        }
    }
    addWaitingFiles();
}

// The status bar's word on the run, which it returns.
QString TMainForm::showRunSummary(bool failed) {
    const int pendingNow = ChangeList->jobs().pendingCount();
    const int converted = pendingAtStart_ - pendingNow;
    const double elapsed = std::chrono::duration<double>(now() - runStart_).count();
    const QString seconds = QLocale::system().toString(elapsed, 'f', 1);
    QString line;
    if (keepGoing_ && failed) {
        line = qs(stopped_ ? text::kRunStoppedFailures : text::kRunDoneFailures)
                   .arg(converted)
                   .arg(seconds)
                   .arg(failures_);
        if (stopped_) line = line.arg(pendingNow - failures_);
    } else {
        const char* summary = failed ? text::kRunFailed : stopped_ ? text::kRunStopped : text::kRunDone;
        const int left = failed ? pendingNow - 1 : pendingNow;
        line = qs(summary).arg(converted).arg(seconds);
        if (failed || stopped_) line = line.arg(left);
    }
    StatusBar->setPanelText(1, line);
    return line;
}

// A user working in another window hears of the end: a desktop notification after a run of more than a few
// seconds, and the taskbar entry asking for attention after a failure (whose box or summary waits).
void TMainForm::tellTheEnd(const QString& summary, bool failed) {
    if (isActiveWindow()) return;
    if (now() - runStart_ > kLongRun)
        notifier().notify(qs(failed ? text::kRunFailedTitle : text::kRunEndedTitle), summary);
    if (failed) notifier().alert(this);
}

// The status bar's word on the last run or the last row added lasts until the list changes.
void TMainForm::listChanged() {
    if (!converting()) StatusBar->setPanelText(1, QString());
}

// Closing with rows still pending asks once (also during a run, which then stops and closes once the rows
// under way are done); with none pending the window closes at once. The files from outside that wait to be
// added count as pending. While the question is up and once the window is closing, files handed over are
// refused (takesFiles), so the question's count stays true and 是 drops nothing it did not count.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (!closeConfirmed_) {
        const int pending = ChangeList->jobs().pendingCount() + static_cast<int>(waitingFiles_.size());
        if (pending > 0) {
            const QScopedValueRollback<bool> asking(askingToClose_, true);
            if (!dialogs().ask(this, qs(text::kPendingOnClose).arg(pending))) {
                event->ignore();
                if (!waitingFiles_.empty())
                    QMetaObject::invokeMethod(
                        this, [this] { runHandler([this] { addWaitingFiles(); }); }, Qt::QueuedConnection);
                return;
            }
        }
        closeConfirmed_ = true;
    }
    if (!converting()) {
        closeConfirmed_ = false;
        closeAfterRun_ = false;
        closed_ = true;
        QWidget::closeEvent(event);
        return;
    }
    closeAfterRun_ = true;
    if (!run_->stopping()) ChangeBtnClick();
    event->ignore();
}

void TMainForm::showEvent(QShowEvent* event) {
    closed_ = false;
    QWidget::showEvent(event);
}

bool TMainForm::takesFiles() const {
    return !askingToClose_ && !closeConfirmed_ && !closeAfterRun_ && !closed_;
}

void TMainForm::takeHandedOverFiles(std::vector<std::string> files) {
    waitingFiles_.insert(waitingFiles_.end(), files.begin(), files.end());
    QMetaObject::invokeMethod(
        this, [this] { runHandler([this] { addWaitingFiles(); }); }, Qt::QueuedConnection);
}

// Files wait while a run lasts (it adds them at its end) and while the question before closing is up (否
// adds them; 是 drops them with the rows it counted them with).
void TMainForm::addWaitingFiles() {
    if (waitingFiles_.empty() || converting() || askingToClose_ || closed_) return;
    openFiles(std::exchange(waitingFiles_, {}));
}

void TMainForm::ChangeListChange() {
    StatusBar->setPanelText(0, qs(text::kFileCount) + QString::number(ChangeList->jobs().pendingCount()));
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

void TMainForm::setClock(TimeLeft::Now clock) {
    runClock = std::move(clock);
}

void TMainForm::AboutUSMouseLeave() {
    AboutUS->showPlainLook();
}

}  // namespace tarnvell
