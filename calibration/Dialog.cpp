#include "calibration/Dialog.h"

#include "calibration/DialogLayout.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"
#include "mainwindow/FontFallbacks.h"
#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTouchEvent>
#include <QWindow>

static_assert(calibration::MaxSamples == 100, "the sample array holds MaxSamples entries");

void DialogUi::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("Dialog"));
    dialog->resize(647, 387);
    dialog->setAttribute(Qt::WA_MouseTracking, true);
    // Touches arrive as touch events rather than as the mouse events Qt would make from the first
    // contact down, which may be a palm resting in the frame.
    dialog->setAttribute(Qt::WA_AcceptTouchEvents, true);

    label_Comment = new QLabel(dialog);
    label_Comment->setObjectName(QStringLiteral("label_Comment"));
    label_Comment->setGeometry(QRect(50, 80, 551, 21));
    QFont font;
    font.setPointSize(12);
    label_Comment->setFont(font);
    label_Comment->setAlignment(Qt::AlignCenter);

    QFont buttonFont;
    buttonFont.setFamilies(familiesWithFallbacks(QStringLiteral("Aharoni")));
    buttonFont.setPointSize(11);
    buttonFont.setWeight(QFont::Bold);

    pushButton_Save = new QPushButton(dialog);
    pushButton_Save->setObjectName(QStringLiteral("pushButton_Save"));
    pushButton_Save->setGeometry(QRect(70, 140, 161, 50));
    pushButton_Save->setFont(buttonFont);

    pushButton_NotSave = new QPushButton(dialog);
    pushButton_NotSave->setObjectName(QStringLiteral("pushButton_NotSave"));
    pushButton_NotSave->setGeometry(QRect(70, 190, 161, 50));
    pushButton_NotSave->setFont(buttonFont);

    retranslateUi(dialog);

    QObject::connect(pushButton_Save, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(pushButton_NotSave, &QPushButton::clicked, dialog, &QDialog::reject);

    QMetaObject::connectSlotsByName(dialog);
}

void DialogUi::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("Dialog", "Velmira Calibration"));
    label_Comment->setText(QCoreApplication::translate(
        "Dialog", "Please click the calibration points sequentially to finish the calibration."));
    pushButton_Save->setText(QCoreApplication::translate("Dialog", "Save"));
    pushButton_NotSave->setText(QCoreApplication::translate("Dialog", "Exit without Saving"));
}

Dialog::Dialog(int x, int y, int width, int height, int pointCount, int layoutMode, Form *owner)
    : QDialog(nullptr), pointCount(pointCount), layoutMode(layoutMode), ui(new DialogUi)
{
    ui->setupUi(this);
    // Exactly frameless: no title bar, and no longer of the dialog window type.
    setWindowFlags(Qt::FramelessWindowHint);
    setGeometry(x, y, width, height);

    const calibration::DialogLayout layout = calibration::dialogLayout(width, height, ui->pushButton_Save->width());
    ui->label_Comment->setGeometry(layout.label);
    ui->pushButton_Save->move(layout.save);
    ui->pushButton_NotSave->move(layout.notSave);
    ui->pushButton_Save->hide();
    ui->pushButton_NotSave->hide();

    acceptedCount = 0;
    this->owner = owner;
    sampleCount = 0;
}

Dialog::~Dialog() { delete ui; }

void Dialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Touches are taken where they enter, at the window: Qt's delivery to widgets drops the lift of a
    // contact that landed while another one rested (a palm), when nothing else moved.
    if (windowHandle())
        windowHandle()->installEventFilter(this);
    // The run is laid out and scaled for the screen it is shown on. When that screen's geometry
    // changes, the text and buttons may be off screen and the touches before and after would not
    // share one scale; a window that leaves it (that screen unplugged, and the window moved to another
    // by Qt, or moved there by the window manager) would show the targets on the wrong monitor. Either
    // ends the run as Escape ends it.
    if (runScreen || !windowHandle())
        return;
    runScreen = windowHandle()->screen();
    connect(runScreen, &QScreen::geometryChanged, this, &QDialog::reject);
    connect(windowHandle(), &QWindow::screenChanged, this, &Dialog::onWindowScreenChanged);
}

QSizeF Dialog::screenMillimetres() const { return runScreen ? runScreen->physicalSize() : QSizeF(); }

void Dialog::onWindowScreenChanged(QScreen *screen)
{
    // Qt moves the windows off an unplugged screen before it deletes it, so runScreen still points to
    // it here.
    if (screen != runScreen)
        reject();
}

void Dialog::appendSample(QPoint position)
{
    if (sampleCount < calibration::MaxSamples)
        samples[sampleCount++] = position;
}

std::optional<int> Dialog::askSource() { return touchSource ? touchSource() : std::nullopt; }

void Dialog::mousePressEvent(QMouseEvent *event)
{
    // Every press starts a new touch; moves tracked before it never count.
    pressSource = askSource();
    sampleCount = 0;
    appendSample(event->pos());
    notePress(event->pos());
}

void Dialog::mouseMoveEvent(QMouseEvent *event)
{
    askSource();
    appendSample(event->pos());
}

void Dialog::mouseReleaseEvent(QMouseEvent *event)
{
    askSource();
    appendSample(event->pos());
    evaluateTouch();
}

void Dialog::notePress(QPoint position)
{
    // Taken where the contact lands: the frame's report of a lift may carry no position at all, and
    // Qt's lift may be reported far from where the finger was.
    pressTouch.reset();
    if (!framePosition || width() <= 0 || height() <= 0)
        return;
    if (const FramePosition frame = framePosition())
        pressTouch = calibration::FrameTouch{QPointF(frame->first, frame->second),
                                               QPointF(double(position.x()) / width(), double(position.y()) / height())};
}

namespace {

bool isTouch(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return true;
    default:
        return false;
    }
}

} // namespace

bool Dialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && isTouch(event)) {
        touchEvent(static_cast<QTouchEvent *>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool Dialog::event(QEvent *event)
{
    // Touches sent to the widget itself, not through its window.
    if (isTouch(event)) {
        touchEvent(static_cast<QTouchEvent *>(event));
        return true;
    }
    return QDialog::event(event);
}

void Dialog::touchEvent(QTouchEvent *event)
{
    event->accept();
    // Asked at every event, so that the source is told from what arrived with this one.
    const std::optional<int> source = askSource();
    if (event->type() == QEvent::TouchCancel) {
        contactsDown.clear();
        touchContact = -1;
        return;
    }
    for (const QEventPoint &point : event->points()) {
        const QPoint position = point.position().toPoint();
        switch (point.state()) {
        case QEventPoint::Pressed:
            // A new contact starts a new touch, as a mouse press does; a contact that was down already
            // (a press seen twice) starts nothing.
            if (contactsDown.contains(point.id()))
                break;
            contactsDown.insert(point.id());
            touchContact = point.id();
            pressSource = source;
            sampleCount = 0;
            appendSample(position);
            notePress(position);
            break;
        case QEventPoint::Updated:
            // Contacts down before this one (or before the dialog saw them) are only remembered.
            contactsDown.insert(point.id());
            if (point.id() == touchContact)
                appendSample(position);
            break;
        case QEventPoint::Released:
            contactsDown.remove(point.id());
            if (point.id() != touchContact)
                break;
            touchContact = -1;
            appendSample(position);
            // "Save" and "Exit without Saving" take a touch that lands and lifts on them, as they
            // take a click; it is no touch on the targets.
            if (QPushButton *button = visibleButtonAt(samples[0]); button && button == visibleButtonAt(position))
                button->click();
            else
                evaluateTouch();
            break;
        default: // stationary: held where it was, nothing to take
            break;
        }
    }
    if (event->type() == QEvent::TouchEnd)
        contactsDown.clear();
}

QPushButton *Dialog::visibleButtonAt(QPoint position) const
{
    for (QPushButton *button : {ui->pushButton_Save, ui->pushButton_NotSave}) {
        if (button->isVisible() && button->geometry().contains(position))
            return button;
    }
    return nullptr;
}

void Dialog::evaluateTouch()
{
    // A touch on another frame than the one the run took its first target from: nothing to take, and
    // nothing remembered of it.
    if (pressSource && runSource && *pressSource != *runSource)
        return;
    const QPoint p = calibration::reduceTouch(samples, sampleCount);
    // The last touch outlives the dialogs: the program's state keeps it.
    QPoint &lastTouch = owner->programState().lastTouch;
    if (calibration::isRepeatTouch(lastTouch, p))
        return;
    if (acceptedCount < pointCount && pressSource && !runSource && frameChosen) {
        const FrameChosen chosen = std::exchange(frameChosen, {});
        if (chosen(*pressSource, pressTouch)) {
            runSource = pressSource;
            update();
            return;
        }
    }
    lastTouch = p;
    if (acceptedCount < pointCount) {
        owner->measuredPoints[size_t(acceptedCount)] = calibration::toDeviceUnits(p, width(), height());
        touchesOfFrame.push_back(pressTouch);
        ++acceptedCount;
        if (!pressSource)
            unknownSourceTaken = true;
        else if (!runSource)
            runSource = pressSource;
    }
    update();
    if (acceptedCount >= pointCount) {
        ui->label_Comment->setText(tr("Save the calibration or not?"));
        ui->pushButton_Save->show();
        ui->pushButton_NotSave->show();
    }
}

void Dialog::paintEvent(QPaintEvent *)
{
    const QList<QPoint> targets = calibration::targetPixels(pointCount, layoutMode, width(), height());
    if (targets.isEmpty())
        return;

    QPainter painter(this);
    const auto mark = [&painter](QPoint at) {
        painter.drawEllipse(at, 20, 20);
        painter.drawLine(at.x() - 30, at.y(), at.x() + 30, at.y());
        painter.drawLine(at.x(), at.y() - 30, at.x(), at.y() + 30);
    };
    for (int k = 0; k < acceptedCount && k < targets.size(); ++k) {
        painter.setPen(QColor(Qt::gray));
        mark(targets[k]);
    }
    if (acceptedCount < targets.size()) {
        painter.setPen(QPen(QBrush(Qt::blue, Qt::SolidPattern), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        mark(targets[acceptedCount]);
    }
}
