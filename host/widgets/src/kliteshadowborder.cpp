/*
 * Draws a soft shadow in a separate window laid around a host widget. The constructor installs an
 * event filter on the host, and from then on the host's show, move, resize, hide and close events
 * place, show or hide the frame. The host is held weakly, so it may be destroyed first.
 */
#include <kliteshadowborder.h>

#include <QEvent>
#include <QPainter>

KLiteShadowBorder::KLiteShadowBorder(QWidget *host, QWidget *parent, bool flag, int thickness, const QString &name)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus),
      m_host(host), m_flag(flag)
{
    setObjectName(name);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setBorderThickness(thickness);
    // During construction virtual calls stay in this class, so a subclass's initStyleOption is not
    // reached from here.
    initStyleOption();
    if (host)
        host->installEventFilter(this);
}

KLiteShadowBorder::~KLiteShadowBorder()
{
    if (m_host)
        m_host->removeEventFilter(this);
}

void KLiteShadowBorder::setBorderThickness(int thickness)
{
    // A negative thickness becomes 0; the paint loop then runs no turn and never divides by zero.
    m_thickness = qMax(0, thickness);
    if (m_host && m_host->isVisible())
        updateBorderGeometry();
    update();
}

void KLiteShadowBorder::initStyleOption() {}

void KLiteShadowBorder::onFirstShown()
{
    processOnHostFirstShown();
}

void KLiteShadowBorder::processOnHostFirstShown() {}

QRect KLiteShadowBorder::rectFromHost(const QRect &hostRect) const
{
    // With thickness 10, a host at (100, 100) sized 200x50 gives a frame at (90, 90) sized 220x70.
    return hostRect.adjusted(-m_thickness, -m_thickness, m_thickness, m_thickness);
}

void KLiteShadowBorder::updateBorderGeometry()
{
    if (!m_host)
        return;
    QRect hostRect = m_host->geometry();
    // geometry() is relative to the parent when the host is a child widget, so the corner is taken
    // in screen coordinates.
    hostRect.moveTopLeft(m_host->mapToGlobal(QPoint(0, 0)));
    setGeometry(rectFromHost(hostRect));
}

bool KLiteShadowBorder::isNeedHide() const
{
    return !m_host || !m_host->isVisible();
}

bool KLiteShadowBorder::ingoreShadowClose() const
{
    return false;
}

bool KLiteShadowBorder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        switch (event->type()) {
        case QEvent::Show:
            if (!m_hostShown) {
                // Set before the hook runs, so a show caused by the hook does not run it again.
                m_hostShown = true;
                onFirstShown();
            }
            updateBorderGeometry();
            show();
            // Showing the frame can put it above the host, so the host is raised afterwards.
            m_host->raise();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // Moves made while the frame is hidden are skipped, as the next show places it anew.
            if (isVisible())
                updateBorderGeometry();
            break;
        case QEvent::Hide:
            if (isNeedHide())
                hide();
            break;
        case QEvent::Close:
            if (!ingoreShadowClose())
                hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KLiteShadowBorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setBrush(Qt::NoBrush);
    const QRect inner = rect().adjusted(m_thickness, m_thickness, -m_thickness, -m_thickness);
    // Each turn draws a ring one pixel further out. With thickness 10 the alpha falls from 30
    // beside the host to 3 at the edge. The right and bottom offsets are one smaller because
    // drawRect's outline reaches one pixel past the rectangle there.
    for (int i = 0; i < m_thickness; ++i) {
        painter.setPen(QColor(0, 0, 0, 30 * (m_thickness - i) / m_thickness));
        painter.drawRect(inner.adjusted(-i - 1, -i - 1, i, i));
    }
}
