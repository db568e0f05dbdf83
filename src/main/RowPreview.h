#pragma once

#include <QFrame>
#include <QObject>

#include "main/SourcePreviews.h"

class QLabel;

namespace tarnvell {

class JobListView;

// The small window beside a row's source name that shows the source's thumbnail and facts (or why it cannot
// be read). Like a tooltip it takes no focus and no input.
class PreviewPopup : public QFrame {
public:
    explicit PreviewPopup(QWidget* parent);

    // The source's name as the list shows it, then the look, or "正在读取…" while there is none yet.
    void showLook(const QString& source, const PreviewLook* look);
    // Beside the cell (in global coordinates): to its right where the screen has room, else below it.
    void placeBeside(const QRect& cell);

    QString factsText() const;
    QImage thumbnail() const;  // null while none is shown

private:
    QLabel* picture_;
    QLabel* source_;
    QLabel* facts_;
};

// The look at the rows' sources in the job list: resting the pointer on a row's source name, or selecting
// a row from the keyboard or with the mouse while the list has the focus (a click on the row that is current
// already too), shows the row's look beside its source name. The looks are read off the GUI thread
// (SourcePreviews) and kept while their rows live; none is read while a conversion runs.
class RowPreview : public QObject {
public:
    RowPreview(JobListView* list, QObject* parent);

    // A conversion runs: no look is read until it ends.
    void setRunning(bool running);

    SourcePreviews& previews() { return *previews_; }
    PreviewPopup& popup() { return *popup_; }
    // The row whose look is shown, -1 when none is.
    int shownRow() const;
    // Closes the look (Esc).
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFor(int row, bool byHover);
    void rowsChanged();
    void arrived(const PreviewKey& key);

    JobListView* list_;
    SourcePreviews* previews_;
    PreviewPopup* popup_;
    int row_ = -1;
    bool byHover_ = false;
    bool userSelecting_ = false;  // a key or a mouse button is down in the list
    PreviewKey key_;
};

}  // namespace tarnvell
