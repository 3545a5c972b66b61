#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSizeF>

#include "calibration/MappingCheck.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Form;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QPushButton;
class QScreen;
class QShowEvent;
class QTouchEvent;

// The widget tree of the calibration dialog.
class DialogUi {
public:
    QLabel *label_Comment = nullptr;
    QPushButton *pushButton_Save = nullptr;
    QPushButton *pushButton_NotSave = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

// The full-screen target window of one calibration run. It shows the targets one at a time, reduces
// each touch to one position and stores it, in device units, in the owner's measuredPoints. It takes
// touches from the mouse, and from a touch screen as touch events of its own: of several contacts,
// the one that pressed last counts, so that a palm or sleeve resting in the frame takes no target. "Save"
// accepts, "Exit without Saving", Escape and closing reject, and so does a change of its screen or its
// window leaving that screen. With several frames on the desk the first touch that takes a target
// chooses the frame: a touch from another one takes no target, as a resting palm takes none. A dialog
// serves a single run.
class Dialog : public QDialog {
    Q_OBJECT

public:
    Dialog(int x, int y, int width, int height, int pointCount, int layoutMode, Form *owner);
    ~Dialog() override;

    // The physical size, in millimetres, of the screen the run is laid out for, as the desktop gives
    // it; empty before the dialog is shown and once that screen is gone.
    QSizeF screenMillimetres() const;
    // Which frame the touch being delivered comes from (an index the caller gives meaning), asked at
    // every touch and mouse event; nothing when the system cannot tell. Without it every touch counts.
    void setTouchSource(std::function<std::optional<int>()> source) { touchSource = std::move(source); }
    // The frame every accepted touch came from; nothing when no touch was taken or the source of one
    // could not be told.
    std::optional<int> touchedFrame() const { return unknownSourceTaken ? std::nullopt : runSource; }
    // Where the frame's own report put the touch being delivered (fractions of its range), asked when
    // a touch lands; nothing when the system cannot tell.
    using FramePosition = std::optional<std::pair<double, double>>;
    void setFramePosition(std::function<FramePosition()> position) { framePosition = std::move(position); }
    // For each accepted touch, in order: the frame's position of it and where it landed on the screen,
    // as fractions; nothing for a touch whose frame position the system could not tell.
    const std::vector<std::optional<calibration::FrameTouch>> &frameTouches() const { return touchesOfFrame; }
    // Called once, with the frame of the first touch that would take a target and that touch's
    // positions (when the system told them), before it takes it; answering true drops that touch and
    // asks for the same target again (the frame was mapped just now, and that touch landed elsewhere).
    using FrameChosen = std::function<bool(int, const std::optional<calibration::FrameTouch> &)>;
    void setFrameChosen(FrameChosen chosen) { frameChosen = std::move(chosen); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void appendSample(QPoint position);
    void touchEvent(QTouchEvent *event);
    QPushButton *visibleButtonAt(QPoint position) const;
    void evaluateTouch();
    std::optional<int> askSource();
    void onWindowScreenChanged(QScreen *screen);

    int pointCount;
    int layoutMode;
    QPoint samples[100];
    int sampleCount = 0;
    DialogUi *ui;
    Form *owner = nullptr;
    int acceptedCount = 0;
    QSet<int> contactsDown; // touch contacts seen down and not yet released
    int touchContact = -1;  // the contact whose samples are taken, -1 for none
    QPointer<QScreen> runScreen; // the screen the run is laid out and scaled for, once shown
    std::function<std::optional<int>()> touchSource;
    std::optional<int> pressSource;  // the frame of the touch in progress, as told when it began
    std::optional<int> runSource;    // the frame of the first touch taken
    bool unknownSourceTaken = false; // a touch was taken whose frame could not be told
    std::function<FramePosition()> framePosition;
    std::optional<calibration::FrameTouch> pressTouch; // where the touch in progress landed, when the system told
    std::vector<std::optional<calibration::FrameTouch>> touchesOfFrame;
    FrameChosen frameChosen;
    void notePress(QPoint position);
};
