/*
 * Builds the skin widget types and keeps a shadow border placed around its target widget. Every
 * constructor but KShadowBorder's only passes the parent to its Qt base class. KShadowBorder
 * stores its target and shadow width, and followTarget decides from them whether to hide, show or
 * move the border.
 */
#include <skin/kskinwidgets.h>

#include <QWindow>

namespace skin {

KSMainWindow::KSMainWindow(QWidget *parent) : QWidget(parent) {}
KImageView::KImageView(QWidget *parent) : QWidget(parent) {}
KImageStatusView::KImageStatusView(QWidget *parent) : QWidget(parent) {}
KImageFormats::KImageFormats(QObject *parent) : QObject(parent) {}
KImageLoader::KImageLoader(QObject *parent) : QObject(parent) {}
KLineEdit::KLineEdit(QWidget *parent) : QLineEdit(parent) {}
KMenu::KMenu(QWidget *parent) : QMenu(parent) {}
KPushButton::KPushButton(QWidget *parent) : QPushButton(parent) {}
KPushButtonEx::KPushButtonEx(QWidget *parent) : QPushButton(parent) {}
KScrollBar::KScrollBar(QWidget *parent) : QScrollBar(parent) {}
KSlider::KSlider(QWidget *parent) : QSlider(parent) {}
KSpinBox::KSpinBox(QWidget *parent) : QSpinBox(parent) {}
KToolButton::KToolButton(QWidget *parent) : QToolButton(parent) {}
KComboBox::KComboBox(QWidget *parent) : QComboBox(parent) {}
KComboBoxDelegate::KComboBoxDelegate(QObject *parent) : QAbstractItemDelegate(parent) {}
KComboBoxEx::KComboBoxEx(QWidget *parent) : QComboBox(parent) {}
KProgressBar::KProgressBar(QWidget *parent) : QProgressBar(parent) {}

KShadowBorder::KShadowBorder(QWidget *target, int shadowWidth, QWidget *parent)
    : QWidget(parent), m_target(target), m_shadowWidth(shadowWidth)
{}

void KShadowBorder::onDelayedShowTimer()
{
    followTarget(false);
}

void KShadowBorder::followTarget(bool nativeGeometry)
{
    if (!m_target)
        return;
    // Checked before the target's visibility, so a suppressed border is hidden even when its
    // target is not visible.
    if (isSuppressed()) {
        hide();
        return;
    }
    if (!m_target->isVisible())
        return;
    // With a delay state of 0 or more a hidden border stays hidden, but its geometry below is
    // still updated.
    if (isHidden() && m_showDelayState < 0) {
        show();
        if (m_stackBelowTarget) {
            // Lowering the border and then raising the target leaves the target above its own
            // shadow.
            lower();
            m_target->raise();
        }
    }
    // With a shadow width of 10, a target at (100, 50) sized 400 x 300 gives a border at (90, 40)
    // sized 420 x 320.
    QRect g = m_target->geometry();
    if (nativeGeometry && m_target->windowHandle())
        g = m_target->windowHandle()->geometry();
    // The top-level geometry change stands in for moving the native window.
    setGeometry(g.left() - m_shadowWidth, g.top() - m_shadowWidth, g.width() + 2 * m_shadowWidth,
                g.height() + 2 * m_shadowWidth);
}

} // namespace skin
