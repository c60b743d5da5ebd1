// The resource service's small reminder dialogs over the office application:
// frameless and window-modal, a white rounded panel with a soft shadow on a
// translucent window, dragged by any point, with the style sheets their
// children share. Every button reports itself as the statistics event
// "fabro_popup_click" (reportPopupClick).
//
// A dialog lives for one modal run: its caller constructs it, runs exec() and
// destroys it. A drag moves the window through the window system
// (QWindow::startSystemMove) where it can; elsewhere (offscreen, a display
// without a window manager) the dialog follows the mouse from the press.
// Thread-safety: the UI thread.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPushButton>
#include <QString>

class KFabroAbtractRemindDlg : public QDialog
{
    Q_OBJECT
public:
    KFabroAbtractRemindDlg(QWidget *parent, const QString &appId, const QString &appVersion);

    // The dialog's name in its reports ("name"); empty unless a subclass sets it.
    QString reportName() const { return pageName; }
    QString reportAppId() const { return appId; }
    QString reportAppVersion() const { return appVersion; }

    virtual void initUI() {}
    // Font size d(size) px in the colour text.
    virtual QString labelStyleSheet(int fontSize, const QString &color);
    virtual QString checkBoxStyleSheet();
    virtual QString primaryButtonStyleSheet();
    virtual QString secondaryButtonStyleSheet();

protected slots:
    // The close button: reports "close", then closes.
    virtual void onClose();

protected:
    // One "fabro_popup_click" event; an empty option sends no "option" field.
    // Nothing without the common helper.
    void reportPopupClick(const QString &event, const QString &button, const QString &option);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QWidget *parent;
    QString pageName;
    bool dragging = false;
    // Where the last window move began; (0, 0) until one has, so the first drag
    // of a new dialog moves it at once.
    QPoint lastDragPoint;
    QString appId;
    QString appVersion;

private:
    // The fallback move: the window follows the cursor from where it was pressed.
    bool m_followingMouse = false;
    QPoint m_pressCursor;
    QPoint m_pressWindowPos;
};

// The close button's cross: grey, red while the mouse is over it.
class KFabroCloseButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KFabroCloseButton(QWidget *parent = nullptr) : QPushButton(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};

namespace fabro {

// The user-information service lies above the dialogs: while it exists it
// names here the function that answers the result of its last query (the
// request id of its last answer, or a failure word), which the click reports
// carry as "resp_id". Null: no service, no field. A plain function, so that
// nothing is left to destroy when the module ends.
using UserInfoResultSource = QString (*)();
void setUserInfoResultSource(UserInfoResultSource source);

namespace detail {
// The style sheets at a given scale factor (the dialogs use the screen's).
// Numbers are written as QString::arg(double) writes them: 3 at 1.5 is "4.5".
QString remindLabelStyleSheet(int fontSize, const QString &color, double scale);
QString remindCheckBoxStyleSheet(double scale);
QString remindPrimaryButtonStyleSheet(double scale);
QString remindSecondaryButtonStyleSheet(double scale);
} // namespace detail

} // namespace fabro
