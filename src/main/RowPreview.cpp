#include "main/RowPreview.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <set>

#include "convert/Preview.h"
#include "main/JobListView.h"
#include "main/WindowTexts.h"

namespace tarnvell {

namespace {

// The column of the source's name, where the look shows; the folder's column keeps its tooltip (the whole
// folder where the cell cuts it short), and the look names the whole path too.
constexpr int kSourceNameColumn = 1;

// Room for the largest thumbnail, so that the popup keeps its size as the look arrives.
constexpr int kPictureSide = kThumbnailSide;
constexpr int kTextWidth = 320;

}  // namespace

// ---- PreviewPopup ----

PreviewPopup::PreviewPopup(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint), picture_(new QLabel(this)),
      source_(new QLabel(this)), facts_(new QLabel(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    picture_->setFixedSize(kPictureSide, kPictureSide);
    picture_->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {source_, facts_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFixedWidth(kTextWidth);
        label->setForegroundRole(QPalette::ToolTipText);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(picture_, 0, Qt::AlignHCenter);
    layout->addWidget(source_);
    layout->addWidget(facts_);
}

void PreviewPopup::showLook(const QString& source, const PreviewLook* look) {
    source_->setText(source);
    if (look == nullptr) {
        picture_->clear();
        picture_->setVisible(true);
        facts_->setText(QString::fromUtf8(text::kReadingSource));
    } else {
        // A source that cannot be read has no picture, only the run's message; one too large to reduce, only
        // its facts.
        const bool pictured = !look->thumbnail.isNull();
        picture_->setVisible(pictured);
        picture_->setPixmap(pictured ? QPixmap::fromImage(look->thumbnail) : QPixmap());
        facts_->setText(look->text);
    }
    adjustSize();
}

void PreviewPopup::placeBeside(const QRect& cell) {
    const QSize size = sizeHint();
    QPoint at(cell.right() + 1, cell.top());
    const QScreen* screen = QGuiApplication::screenAt(cell.center());
    const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(at, size);
    if (at.x() + size.width() > room.right()) at = QPoint(cell.left(), cell.bottom() + 1);  // below the cell
    if (at.y() + size.height() > room.bottom()) at.setY(cell.top() - size.height());        // above it
    at.setX(std::max(room.left(), std::min(at.x(), room.right() - size.width())));
    at.setY(std::max(room.top(), at.y()));
    move(at);
}

QString PreviewPopup::factsText() const {
    return facts_->text();
}

QImage PreviewPopup::thumbnail() const {
    return picture_->isVisible() ? picture_->pixmap().toImage() : QImage();
}

// ---- RowPreview ----

RowPreview::RowPreview(JobListView* list, QObject* parent)
    : QObject(parent), list_(list), previews_(new SourcePreviews(this)), popup_(new PreviewPopup(list)) {
    popup_->setFont(list->font());
    previews_->arrived = [this](const PreviewKey& key) { arrived(key); };
    list_->viewport()->setMouseTracking(true);  // the pointer leaving the source name takes the look away
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    list_->window()->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Only the user's own selecting shows a look: not rows added, removed or selected by the
                // window.
                if (current.isValid() && list_->hasFocus() && userSelecting_) showFor(current.row(), false);
            });
    for (QScrollBar* bar : {list_->verticalScrollBar(), list_->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { hide(); });
    JobModel* model = &list_->jobs();
    // Rows arrive at the end only: they drop no look and move no row.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { rowsChanged(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { rowsChanged(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { rowsChanged(); });
}

void RowPreview::setRunning(bool running) {
    previews_->setPaused(running);
}

int RowPreview::shownRow() const {
    return popup_->isVisible() ? row_ : -1;
}

void RowPreview::showFor(int row, bool byHover) {
    if (row < 0 || row >= list_->rowCount()) return hide();
    const JobRow& job = list_->jobs().job(row);
    row_ = row;
    byHover_ = byHover;
    key_ = {job.sourcePath(), job.type};
    const PreviewLook* look = previews_->find(key_);
    if (look == nullptr) previews_->want({key_});  // and no longer what was shown before
    popup_->showLook(list_->caption(row) + list_->subItem(row, 0), look);
    const QModelIndex cell = list_->jobs().index(row, kSourceNameColumn);
    const QRect rect = list_->visualRect(cell);
    popup_->placeBeside(QRect(list_->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    popup_->show();
}

void RowPreview::hide() {
    popup_->hide();
    row_ = -1;
}

void RowPreview::arrived(const PreviewKey& key) {
    if (shownRow() >= 0 && key == key_) showFor(row_, byHover_);
}

// Rows came or went: their looks are kept only while a row holds their key; a shown row may have moved.
void RowPreview::rowsChanged() {
    std::set<PreviewKey> live;
    for (const JobRow& job : list_->jobs().jobs())
        live.insert({job.sourcePath(), job.type});
    previews_->keepOnly(live);
    if (shownRow() >= 0 && (row_ >= list_->rowCount() || PreviewKey{list_->jobs().job(row_).sourcePath(),
                                                                    list_->jobs().job(row_).type} != key_))
        hide();
}

bool RowPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        switch (event->type()) {
        case QEvent::ToolTip: {
            // The pointer rests: on the source's name the look replaces the cell's tooltip.
            const QModelIndex index = list_->indexAt(static_cast<QHelpEvent*>(event)->pos());
            if (index.isValid() && index.column() == kSourceNameColumn) {
                showFor(index.row(), true);
                return true;
            }
            if (byHover_) hide();
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            userSelecting_ = true;
            break;
        case QEvent::MouseButtonRelease: {
            userSelecting_ = false;
            // A click on the current row changes no row, and shows its look all the same.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list_->indexAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && index.isValid() && index.row() != shownRow() &&
                list_->selectionModel()->isRowSelected(index.row()))
                showFor(index.row(), false);
            break;
        }
        case QEvent::MouseMove: {
            const QModelIndex index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (byHover_ && shownRow() >= 0 &&
                (!index.isValid() || index.row() != row_ || index.column() != kSourceNameColumn))
                hide();
            break;
        }
        case QEvent::Leave:
            if (byHover_) hide();
            break;
        default:
            break;
        }
    } else if (watched == list_) {
        switch (event->type()) {
        case QEvent::FocusIn: {
            // Tabbing into the list shows the selected row's look, as selecting it would.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const int selected = list_->selectedIndex();
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && selected >= 0)
                showFor(selected, false);
            break;
        }
        case QEvent::FocusOut:
            if (!byHover_) hide();
            break;
        case QEvent::KeyPress:  // Esc, which closes the look, is the window's (TMainForm::EscapeKey)
            userSelecting_ = true;
            break;
        case QEvent::KeyRelease:
            userSelecting_ = false;
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide ||
               event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        hide();  // the window went away or moved from under the popup
    }
    return false;
}

}  // namespace tarnvell
