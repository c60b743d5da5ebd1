#include "kfabroabtractreminddlg.h"

#include "kfabrocommonhelper.h"

#include <klitestyle.h>

#include <QApplication>
#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWindow>

#include <cmath>

namespace {

fabro::UserInfoResultSource g_userInfoResultSource = nullptr;

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// The stored name of the dialogs' font is no family a system has: the texts
// use the application's own.
QString fontFamilyRule()
{
    return QStringLiteral("font-family: \"%1\";").arg(QApplication::font().family());
}

} // namespace

namespace fabro {

void setUserInfoResultSource(UserInfoResultSource source)
{
    g_userInfoResultSource = source;
}

namespace detail {

QString remindLabelStyleSheet(int fontSize, const QString &color, double scale)
{
    return QStringLiteral("QLabel{%1 font-size: %2px; color: %3;}")
        .arg(fontFamilyRule())
        .arg(fontSize * scale)
        .arg(color);
}

QString remindCheckBoxStyleSheet(double scale)
{
    const QString d12 = number(12 * scale);
    return QStringLiteral("QCheckBox{%1 color: #4F5D79; font-size: %2px; spacing: %3px;}"
                          "QCheckBox::indicator{width: %4px; height: %4px;}"
                          "QCheckBox::indicator:unchecked{image: url(:/icons/uncheck_normal.svg);}"
                          "QCheckBox::indicator:unchecked:hover{image: url(:/icons/uncheck_hover.svg);}"
                          "QCheckBox::indicator:unchecked:pressed{image: url(:/icons/uncheck_pressed.svg);}"
                          "QCheckBox::indicator:checked{image: url(:/icons/check_normal.svg);}"
                          "QCheckBox::indicator:checked:hover{image: url(:/icons/check_hover.svg);}"
                          "QCheckBox::indicator:checked:pressed{image: url(:/icons/check_pressed.svg);}")
        .arg(fontFamilyRule())
        .arg(14 * scale)
        .arg(6 * scale)
        .arg(d12);
}

QString remindPrimaryButtonStyleSheet(double scale)
{
    return QStringLiteral("QPushButton{%1 background-color: #417FF9; border: 0px; border-radius: %2px; "
                          "color: rgba(255,255,255,255); font-size: %3px;}"
                          "QPushButton:hover{background-color: #608DFA;}"
                          "QPushButton:pressed{background-color: #1F72F1;}")
        .arg(fontFamilyRule())
        .arg(3 * scale)
        .arg(14 * scale);
}

QString remindSecondaryButtonStyleSheet(double scale)
{
    return QStringLiteral("QPushButton{%1 background-color: #FFFFFF; border: %2px solid rgba(0,0,0,30); "
                          "border-radius: %3px; color: #4F5D79; font-size: %4px;}"
                          "QPushButton:hover{background-color: #F1F3F5;}"
                          "QPushButton:pressed{background-color: #8B97AF;}")
        .arg(fontFamilyRule())
        .arg(1 * scale)
        .arg(3 * scale)
        .arg(14 * scale);
}

} // namespace detail
} // namespace fabro

static void initRemindResources()
{
    Q_INIT_RESOURCE(kfabroremind);
}

KFabroAbtractRemindDlg::KFabroAbtractRemindDlg(QWidget *parent, const QString &appId,
                                               const QString &appVersion)
    : QDialog(parent, Qt::FramelessWindowHint), parent(parent), appId(appId), appVersion(appVersion)
{
    initRemindResources();
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setBlurRadius(KLiteStyle::dpiScaled(16));
    setGraphicsEffect(shadow);
}

QString KFabroAbtractRemindDlg::labelStyleSheet(int fontSize, const QString &color)
{
    return fabro::detail::remindLabelStyleSheet(fontSize, color, KLiteStyle::dpi());
}

QString KFabroAbtractRemindDlg::checkBoxStyleSheet()
{
    return fabro::detail::remindCheckBoxStyleSheet(KLiteStyle::dpi());
}

QString KFabroAbtractRemindDlg::primaryButtonStyleSheet()
{
    return fabro::detail::remindPrimaryButtonStyleSheet(KLiteStyle::dpi());
}

QString KFabroAbtractRemindDlg::secondaryButtonStyleSheet()
{
    return fabro::detail::remindSecondaryButtonStyleSheet(KLiteStyle::dpi());
}

void KFabroAbtractRemindDlg::onClose()
{
    reportPopupClick(QStringLiteral("fabro_popup_click"), QStringLiteral("close"), QString());
    close();
}

void KFabroAbtractRemindDlg::reportPopupClick(const QString &event, const QString &button,
                                              const QString &option)
{
    KFabroCommonHelper *helper = KFabroCommonHelper::instance();
    if (!helper)
        return;
    QHash<QString, QString> fields{{QStringLiteral("entry"), QString()},
                                   {QStringLiteral("mod_name"), QCoreApplication::applicationName()},
                                   {QStringLiteral("app_id"), appId},
                                   {QStringLiteral("app_ver"), appVersion},
                                   {QStringLiteral("name"), pageName},
                                   {QStringLiteral("samplerate"), QStringLiteral("1.0")},
                                   {QStringLiteral("button"), button}};
    if (g_userInfoResultSource)
        fields.insert(QStringLiteral("resp_id"), g_userInfoResultSource());
    if (!option.isEmpty())
        fields.insert(QStringLiteral("option"), option);
    helper->sendDataReport(event, fields, 0, 0, KDcProbability_1);
}

void KFabroAbtractRemindDlg::mousePressEvent(QMouseEvent *event)
{
    dragging = true;
    m_followingMouse = false;
    m_pressCursor = event->globalPos();
    m_pressWindowPos = pos();
    QDialog::mousePressEvent(event);
}

void KFabroAbtractRemindDlg::mouseReleaseEvent(QMouseEvent *event)
{
    dragging = false;
    m_followingMouse = false;
    QDialog::mouseReleaseEvent(event);
}

void KFabroAbtractRemindDlg::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    if (!dragging)
        return;
    const QPoint cursor = event->globalPos();
    if (m_followingMouse) {
        move(m_pressWindowPos + (cursor - m_pressCursor));
        return;
    }
    if ((cursor - lastDragPoint).manhattanLength() <= QApplication::startDragDistance())
        return;
    lastDragPoint = cursor;
    QWindow *window = windowHandle();
    if (window && window->startSystemMove()) {
        // The window system has the mouse until the button goes up.
        dragging = false;
        return;
    }
    m_followingMouse = true;
    move(m_pressWindowPos + (cursor - m_pressCursor));
}

void KFabroAbtractRemindDlg::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter.setRenderHint(QPainter::Antialiasing);
    const double band = KLiteStyle::dpiScaled(10);
    const double radius = KLiteStyle::dpiScaled(4);
    painter.drawRoundedRect(QRect(int(band), int(band), int(width() - KLiteStyle::dpiScaled(20)),
                                  int(height() - KLiteStyle::dpiScaled(20))),
                            radius, radius);
}

void KFabroCloseButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    const QColor color = underMouse() ? QColor(251, 67, 56) : QColor(132, 142, 156);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect whole = rect();
    QRect cross(0, 0, int(std::lround(whole.width() * 0.8)), int(std::lround(whole.height() * 0.8)));
    cross.moveCenter(whole.center());
    painter.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    const int n = int(KLiteStyle::dpiScaled(2));
    for (int i = 0; i < n; ++i) {
        painter.drawLine(cross.left() + i, cross.top(), cross.right() + 1 - n + i, cross.bottom());
        painter.drawLine(cross.right() - i, cross.top(), cross.left() - 1 + n - i, cross.bottom());
    }
}
